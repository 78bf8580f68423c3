// The modes of the command line, run as the user runs them: what each
// refuses before it reads the sources (in the order it checks), and what
// the modes that need no image print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/options.h"
#include "app/shared/image_choices.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "support/fixture_tree.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

// Runs the program as a child process and compares its exit code, standard error and standard
// output with what each mode promises. Usage builds the complete refusal text, so a refused run is
// matched to the last character. One test walks a table of refusals that share a temporary folder
// and then checks that no image was left there. The other takes the sector count from --print-size
// and looks for the same number in the output of the size and map modes.
std::string Usage(const std::string& problem)
{
    return "zorvane: " + problem + "\nTry 'zorvane --help' for more information.\n";
}

TEST(CommandModes, EachModeRefusesWhatItCannotRunWithItsOwnText)
{
    TempFolder dir("zorvane-modes");
    const std::string src = dir / "src";
    dir.File("src/a.txt", "a");
    const std::string image = dir / "out.iso";
    const std::string missingIni = dir / "missing.ini";
    // The "-" row of the table keeps what follows the first line break and puts "-: " in front,
    // since there the path and the text stand on one line.
    const CString md5File = LoadText(IDS_MD5_NEEDS_FILE);  // "%s\n...": the path, then the text
    // One character over the limit, the shortest label that must be refused.
    const std::string longLabel(VOLUME_LABEL_MAX_CHARS + 1, 'L');
    const std::string labelProblem =
        "--label: " + FormatText(LoadText(IDS_PARSE_STRING_SIZE), {std::to_string(VOLUME_LABEL_MAX_CHARS)});
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{src}, Usage("missing IMAGE after '" + src + "'")},
        {{"--size"}, Usage("missing SOURCE")},
        {{"--map", "-q"}, Usage("missing SOURCE")},
        {{"--verify"}, Usage("missing IMAGE")},
        {{"--list"}, Usage("missing IMAGE")},
        {{"--list", image, src}, Usage("extra operand '" + src + "'")},
        {{"--verify-after", src, "-"}, Usage("--verify-after reads the image back: it needs an IMAGE file, not -")},
        {{"--size", "--verify-after", src, "-"},
         Usage("--verify-after reads the image back: it needs an IMAGE file, not -")},
        {{"--implant-md5", "-k", "udf250", src, image}, Usage(LoadText(IDS_MD5_NEEDS_ISO))},
        {{"--implant-md5", src, "-"}, Usage("-: " + md5File.substr(md5File.find('\n') + 1))},
        // The output is checked before the label.
        {{"--implant-md5", "-k", "udf", "-l", longLabel, src, image}, Usage(LoadText(IDS_MD5_NEEDS_ISO))},
        {{"-l", longLabel, src, image}, Usage(labelProblem)},
        {{"--print-size", "-l", longLabel, src}, Usage(labelProblem)},
    };
    for (const Case& c : cases) {
        // Several rows begin with the same option, so the number of arguments helps to tell which
        // one failed.
        SCOPED_TRACE(c.args[0] + " ... (" + std::to_string(c.args.size()) + " arguments)");
        const ProcessResult run = RunZorvane(c.args);
        EXPECT_EQ(run.exitCode, EXIT_USAGE);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    // A --config that is not there is bad usage in every mode that reads it.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-c", missingIni, src, image}, {"--size", "-c", missingIni, src}, {"--list", "-c", missingIni, image},
             {"--verify", "-c", missingIni, image}}) {
        SCOPED_TRACE(args[0]);
        const ProcessResult run = RunZorvane(args);
        EXPECT_EQ(run.exitCode, EXIT_USAGE);
        EXPECT_NE(run.err.find(missingIni), std::string::npos) << run.err;
    }
    // Many of the rows above name this path, so a file here would mean that a refused run had
    // begun to write.
    EXPECT_FALSE(PathExists(image));
}

TEST(CommandModes, HelpVersionAndThePlanOnlyModesPrintOnStandardOutput)
{
    TempFolder dir("zorvane-modes");
    const std::string src = dir / "src";
    dir.File("src/a.txt", "a");

    // Help wins over the mode before it and over the -V after it.
    const ProcessResult help = RunZorvane({"--map", "-h", "-V"});
    EXPECT_EQ(help.exitCode, EXIT_DONE);
    EXPECT_EQ(help.out, HelpText());
    EXPECT_EQ(help.err, "");

    const ProcessResult version = RunZorvane({"--version", src});
    EXPECT_EQ(version.exitCode, EXIT_DONE);
    // rfind with position 0 matches at the start and nowhere else, so the version number itself
    // stays open.
    EXPECT_EQ(version.out.rfind("zorvane ", 0), 0u) << version.out;

    // The plan-only modes leave --implant-md5 to the build.
    const ProcessResult count = RunZorvane({"--print-size", "--implant-md5", "-k", "udf", src});
    EXPECT_EQ(count.exitCode, EXIT_DONE) << count.err;
    // Needed before the next check: for an empty output size() - 1 wraps round to npos, which is
    // also what the search returns, and the two would compare equal.
    ASSERT_FALSE(count.out.empty());
    // The first character that is no digit must be the last one: for "1234" and a line break both
    // sides are 4.
    EXPECT_EQ(count.out.find_first_not_of("0123456789"), count.out.size() - 1) << count.out;
    const std::string sectors = count.out.substr(0, count.out.size() - 1);

    const ProcessResult size = RunZorvane({"-s", "-k", "udf", src});
    EXPECT_EQ(size.exitCode, EXIT_DONE) << size.err;
    EXPECT_NE(size.out.find(FormatWithSeparators(std::stoull(sectors))), std::string::npos) << size.out;

    const ProcessResult map = RunZorvane({"-m", "-k", "udf", src});
    EXPECT_EQ(map.exitCode, EXIT_DONE) << map.err;
    EXPECT_EQ(map.out.rfind("Sectors", 0), 0u) << map.out;
    // The line break in front keeps a longer number that merely ends in these digits from
    // matching.
    EXPECT_NE(map.out.find("\n" + FormatWithSeparators(std::stoull(sectors)) + " sectors, "), std::string::npos)
        << map.out;
}

}  // namespace
