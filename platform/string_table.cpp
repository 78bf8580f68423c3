// The numbered texts of the program.
#include "platform/string_table.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>

namespace {

struct TextEntry {
    int nId;
    const char* pText;     // Japanese
    const char* pEnglish;  // English
};

// The language of the user's locale for messages, as gettext reads it:
// LC_ALL, then LC_MESSAGES, then LANG name the locale; a locale other than
// C or POSIX lets LANGUAGE (a list, first entry first) name the language.
TextLanguage LanguageFromEnvironment()
{
    auto value = [](const char* name) -> CString {
        const char* v = std::getenv(name);
        return v != nullptr ? CString(v) : CString();
    };
    CString locale = value("LC_ALL");
    if (locale.empty())
        locale = value("LC_MESSAGES");
    if (locale.empty())
        locale = value("LANG");
    const CString base = locale.substr(0, locale.find_first_of(".@"));
    // The untranslated language where no locale is chosen.
    if (base.empty() || base == "C" || base == "POSIX")
        return TEXT_ENGLISH;
    CString language = value("LANGUAGE");
    language = language.substr(0, language.find(':'));
    if (language.empty())
        language = base;
    return language.compare(0, 2, "ja") == 0 && (language.size() == 2 || language[2] == '_')
               ? TEXT_JAPANESE
               : TEXT_ENGLISH;
}

std::atomic<int> g_nLanguage{-1};

// Sorted by id.
constexpr TextEntry TEXTS[] = {
    {10033, "ｲﾒｰｼﾞﾌｧｲﾙ (*.img *.iso)|*.iso;*.img;*.bin;*.mdf;|全てのﾌｧｲﾙ (*.*)|*.*||",
     "Image files (*.img *.iso)|*.iso;*.img;*.bin;*.mdf;|All files (*.*)|*.*||"},
    {10036, "イメージファイル名を選択",
     "Choose the image file name"},
    {10037, "イメージを作成するフォルダを選択",
     "Choose the folder to make an image of"},
    {10038, "except.txt",
     "except.txt"},
    {10039, "%s\nフォルダが見つかりません。",
     "%s\nThe folder was not found."},
    {10041, "イメージの作成が終了しました。",
     "The image has been created."},
    {10042, "中止します。",
     "Stopped."},
    {10043, "中止",
     "Stop"},
    {10044, "終了",
     "Exit"},
    {10046, "イメージのシステム領域を準備しています...",
     "Preparing the system area of the image..."},
    {10047, "イメージファイルを作成しています...",
     "Writing the image file..."},
    {10048, "\nイメージファイルの作成に失敗しました。",
     "\nThe image file could not be created."},
    {10051, "作成されるイメージファイルの大きさを計算しています...",
     "Computing the size of the image file..."},
    {10052, "イメージファイルサイズの計算に失敗しました。",
     "The size of the image file could not be computed."},
    {10053, "作成されるイメージファイルの大きさ : %s Sectors  %s BYTE",
     "Size of the image file: %s sectors, %s bytes"},
    {10054, "ファイルを開けませんでした。",
     "The file could not be opened."},
    {10055, "イメージファイルを開けませんでした。",
     "The image file could not be opened."},
    {10056, "原因は不明です。",
     "The cause is unknown."},
    {10057, "ファイルが見つかりません。",
     "The file was not found."},
    {10058, "パスが不正です。",
     "The path is not valid."},
    {10059, "これ以上ファイルを開けません。",
     "No more files can be opened."},
    {10060, "アクセスが禁止されています。",
     "Access is denied."},
    {10061, "ハンドルが不正です。",
     "The handle is not valid."},
    {10062, "フォルダを使用中です。",
     "The folder is in use."},
    {10063, "ディレクトリが満杯です。",
     "The directory is full."},
    {10064, "ファイルポインタの位置が不正です。",
     "The file position is not valid."},
    {10065, "ハードウェアのエラーです。",
     "A hardware error occurred."},
    {10066, "ファイルを使用中です。",
     "The file is in use."},
    {10067, "既にロックされています。",
     "The file is already locked."},
    {10068, "ディスクが満杯です。",
     "The disk is full."},
    {10070, "以上のファイル名が長すぎます。\nファイル名は64文字以内です。",
     "The file names above are too long.\nFile names hold at most 64 characters."},
    {10072, "以上のファイル名が長すぎます。\nファイル名は127文字以内です。",
     "The file names above are too long.\nFile names hold at most 127 characters."},
    {10073, "イメージファイルを閉じれませんでした。",
     "The image file could not be closed."},
    {10074, "イメージファイルへの書き込みに失敗しました。",
     "Writing to the image file failed."},
    {10075, "ファイルの読み取りに失敗しました。",
     "Reading the file failed."},
    {10076, "以上のファイルとフォルダで、ISO9660用の\n8.3形式のファイル名の取得に失敗しました。",
     "No ISO 9660 8.3 file name could be made\nfor the files and folders above."},
    // Limits of the formats that the planner enforces.
    {IDS_TOO_MANY_FOLDERS, "フォルダの数が多すぎます。\nISO9660のフォルダは65535個以内です。",
     "There are too many folders.\nISO 9660 holds at most 65535 folders."},
    {IDS_IMAGE_TOO_LARGE, "イメージファイルが大きすぎます。\nイメージファイルは4294967295セクタ以内です。",
     "The image file is too large.\nAn image file holds at most 4294967295 sectors."},
    {IDS_FILE_TOO_LARGE_UDF, "以上のファイルが大きすぎます。\nUDFのファイルは233001531392バイト（217エクステント）以内です。",
     "The files above are too large.\nA UDF file holds at most 233001531392 bytes (217 extents)."},
    // A source folder that is there but cannot be read to its end.
    {IDS_FOLDER_READ_FAILED, "フォルダの読み取りに失敗しました。",
     "The folder could not be read."},
    {IDS_NAMES_EQUAL_IN_IMAGE, "以上のファイルとフォルダは、イメージの中で同じ名前になります。\nファイル名に変換できない文字が含まれています。",
     "The files and folders above get the same name in the image.\nTheir names hold characters that cannot be converted."},
    // Reading an image back.
    {IDS_IMAGE_OPEN_FAILED, "%s\nイメージファイルを読み込めません。",
     "%s\nThe image file cannot be read."},
    {IDS_VERIFY_OK, "イメージに誤りは見つかりませんでした。",
     "No fault was found in the image."},
    {IDS_VERIFY_OK_SOURCE, "イメージはフォルダと一致しています。",
     "The image matches the folder."},
    {IDS_VERIFY_DIFFERS, "イメージに %s 件の誤りまたは相違が見つかりました。",
     "%s faults or differences were found in the image."},
    {IDS_VERIFY_COMPARED, "%s 個のファイル、%s バイトを照合しました。",
     "%s files, %s bytes compared."},
    {IDS_VERIFY_AFTER_FAILED, "作成したイメージファイルがフォルダと一致しません。",
     "The image file that was written does not match the folder."},
    // A run's counter and the time it has left.
    {IDS_BYTE_COUNTER, "%s / %s byte",
     "%s / %s bytes"},
    {IDS_TIME_LEFT, "残り %s",
     "%s left"},
    // A source that is not a folder, an image name that is one.
    {IDS_NOT_A_FOLDER, "%s\nフォルダではありません。",
     "%s\nThis is not a folder."},
    {IDS_IMAGE_IS_A_FOLDER, "%s\nフォルダです。イメージファイルの名前を指定してください。",
     "%s\nThis is a folder; give the name of the image file."},
    // Menu commands.
    {32772, "ボリューム情報(&V)...",
     "&Volume information..."},
    {57664, "奥付(&A)...",
     "&About..."},
    {57665, "終了(&X)",
     "E&xit"},
    // Validation texts of the dialogs.
    {61712, "整数を入力してください。",
     "Enter a whole number."},
    {61714, "%1 から %2 までの整数を入力してください。",
     "Enter a whole number from %1 to %2."},
    {61716, "%1 文字以内で入力してください。",
     "Enter at most %1 characters."},
};

// What the texts after a list of names say of one name, by the list's id.
constexpr TextEntry EACH_NAME_TEXTS[] = {
    {IDS_NAMES_TOO_LONG_64, "ファイル名が64文字を超えています。",
     "The file name is longer than 64 characters."},
    {IDS_NAMES_TOO_LONG_127, "ファイル名が127文字を超えています。",
     "The file name is longer than 127 characters."},
    {IDS_NO_SHORT_NAME, "ISO9660用の8.3形式のファイル名を取得できません。",
     "No ISO 9660 8.3 file name could be made for it."},
    {IDS_FILE_TOO_LARGE_UDF, "ファイルが大きすぎます。UDFのファイルは233001531392バイト（217エクステント）以内です。",
     "The file is larger than the 233001531392 bytes (217 extents) of a UDF file."},
    {IDS_NAMES_EQUAL_IN_IMAGE, "イメージの中で同じフォルダの別の項目と同じ名前になります。",
     "In the image it gets the same name as another entry of its folder."},
};

constexpr bool IsSortedById(const TextEntry* begin, const TextEntry* end)
{
    return std::is_sorted(begin, end, [](const TextEntry& a, const TextEntry& b) { return a.nId < b.nId; });
}
static_assert(IsSortedById(std::begin(TEXTS), std::end(TEXTS)), "the texts are looked up by halves");
static_assert(IsSortedById(std::begin(EACH_NAME_TEXTS), std::end(EACH_NAME_TEXTS)), "looked up by halves");

const TextEntry* FindText(const TextEntry* begin, const TextEntry* end, int id)
{
    const auto* it = std::lower_bound(begin, end, id, [](const TextEntry& e, int value) { return e.nId < value; });
    return it == end || it->nId != id ? nullptr : it;
}

}  // namespace

TextLanguage GetTextLanguage()
{
    int language = g_nLanguage.load();
    if (language < 0) {
        language = int(LanguageFromEnvironment());
        g_nLanguage.store(language);
    }
    return TextLanguage(language);
}

void SetTextLanguage(TextLanguage language)
{
    g_nLanguage.store(int(language));
}

const char* TextIn(const char* japanese, const char* english)
{
    return GetTextLanguage() == TEXT_ENGLISH ? english : japanese;
}

CString LoadText(int id)
{
    const TextEntry* entry = FindText(std::begin(TEXTS), std::end(TEXTS), id);
    return entry ? CString(TextIn(entry->pText, entry->pEnglish)) : CString();
}

CString LoadEachNameText(int id)
{
    const TextEntry* entry = FindText(std::begin(EACH_NAME_TEXTS), std::end(EACH_NAME_TEXTS), id);
    return entry ? CString(TextIn(entry->pText, entry->pEnglish)) : CString();
}
