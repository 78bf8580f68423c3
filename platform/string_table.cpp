// The numbered texts of the program.
#include "platform/string_table.h"

#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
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
    {IDS_FILE_TOO_LARGE_UDF250, "以上のファイルが大きすぎます。\nUDF 2.50のファイルは122406334464バイト（114エクステント）以内です。",
     "The files above are too large.\nA UDF 2.50 file holds at most 122406334464 bytes (114 extents)."},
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
    {IDS_IMAGE_NOT_A_FILE, "ファイルでもブロックデバイスでもありません。",
     "It is neither a file nor a block device."},
    {IDS_IMAGE_SHRANK, "イメージファイルが読み取りの間に短くなりました。読み取った内容は正しくありません。",
     "The image file became shorter while it was read: what was read is not the image."},
    {IDS_VERIFY_UNSUPPORTED, "イメージは、このプログラムが読み取らない %s 件の機能を使っています（上に示したもの）。それらについては何も確かめていません。読み取った部分に誤りは見つかりませんでした。",
     "The image uses %s things that this program does not read (named above): nothing is said about them. No fault was found in what was read."},
    // Faults of Rock Ridge records.
    {IDS_RR_CE_CROSSES, "継続領域（セクタ %1 のバイト %2 から %3 バイト）がセクタの終わりを越えています",
     "its continuation area (sector %1, byte %2, %3 bytes) runs past the end of its sector"},
    {IDS_RR_ENTRY_LOST, "%1 エントリがなく、その位置に SUSP にも Rock Ridge にもない \"%2\" エントリがあります。%1 の識別子が壊れています（読み取り側ではこの情報が失われます）",
     "no %1 entry, and an entry \"%2\" that neither SUSP nor Rock Ridge defines in its place: the %1 entry's signature is damaged (readers lose what it holds)"},
    {IDS_RR_NO_SUSP_INDICATOR, "ルートの \".\" レコードの最初のシステム使用エントリが正しい SP ではありません（SUSP 5.3）。後に続く Rock Ridge エントリは読み取り側に見つけられません",
     "the first System Use entry of the root's \".\" record is no whole SP entry (SUSP 5.3): readers cannot find the Rock Ridge entries that follow"},
    {IDS_RR_SYSTEM_USE_TAIL, "システム使用領域の最後のエントリの後のバイト %s が 0 ではありません",
     "byte %s of its System Use area, after its last entry, is not zero"},
    {IDS_RR_TF_LENGTH, "TF エントリの長さが %1 ですが、フラグの示す %2 個のタイムスタンプには %3 バイトが必要です（RRIP 4.1.6）",
     "a TF entry of length %1, where its flags ask for %2 time stamps in %3 bytes (RRIP 4.1.6)"},
    {IDS_RR_TF_DATE, "TF エントリの %1 の時刻が正しい日時ではありません: %2",
     "the %1 time of its TF entry is no date: %2"},
    {IDS_RR_ER_LENGTHS, "ER エントリの長さが %1 ですが、識別子・記述・出典の長さからは %2 になります（SUSP 5.5）",
     "an ER entry of length %1, where its identifier, descriptor and source make %2 (SUSP 5.5)"},
    {IDS_RR_ER_NOT_ROCK_RIDGE, "ER エントリの拡張は Rock Ridge ではなく \"%s\" ですが、レコードには Rock Ridge のエントリがあります",
     "its ER entry names the extension \"%s\", not Rock Ridge, while the records hold Rock Ridge entries"},
    {IDS_RR_NAME_CONTINUES, "最後の NM エントリが名前の続きを示していますが（フラグ 0）、続く NM エントリがありません（RRIP 4.1.4）",
     "its last NM entry says that the name continues (flag 0), and no NM entry follows (RRIP 4.1.4)"},
    {IDS_RR_DOT_POSIX, "%1 の PX エントリの %2 は %3 ですが、%4 では %5 です",
     "%1 gives %2 %3 in its PX entry, %4 %5"},
    {IDS_RR_ENTRY_LENGTH, "%1 エントリの長さが %2 です（%3 であるべきです）",
     "a %1 entry of length %2, not %3"},
    // Faults of the program itself and of the machine.
    {IDS_INTERNAL_ERROR, "内部エラーが発生しました（%s）。\nプログラムの誤りのため、処理を中止しました。",
     "An internal error occurred (%s).\nThe run was stopped because of a fault of this program."},
    {IDS_WRITER_OFF_PLAN, "内部エラーが発生しました。\nイメージの書き込みがセクタ %1 で計画と食い違いました（%2）。",
     "An internal error occurred.\nThe image writer left its plan at sector %1 (%2)."},
    {IDS_OUT_OF_MEMORY, "メモリが足りません。",
     "There is not enough memory."},
    {IDS_CONFIG_READ_FAILED, "設定ファイルを読み込めません。",
     "The settings file cannot be read."},
    // What the scan leaves out besides the user's exclusions.
    {IDS_LEFT_OUT, "%1: 収録しません: %2",
     "%1: left out: %2"},
    {IDS_LEFT_OUT_FIFO, "FIFO（名前付きパイプ）です",
     "a FIFO"},
    {IDS_LEFT_OUT_SOCKET, "ソケットです",
     "a socket"},
    {IDS_LEFT_OUT_DEVICE, "デバイスファイルです",
     "a device"},
    {IDS_LEFT_OUT_DANGLING_LINK, "リンク先のないリンクです",
     "a link whose target does not exist"},
    {IDS_LEFT_OUT_LINK_LOOP, "循環するリンクです",
     "a link loop"},
    {IDS_LEFT_OUT_LINKED_AGAIN, "イメージに既にあるフォルダへのリンクです",
     "a link to a folder already in the image"},
    {IDS_LEFT_OUT_VANISHED, "読み取り中に消えました",
     "it vanished while its folder was read"},
    {IDS_LEFT_OUT_DENIED, "アクセスが拒否されました",
     "access to it is denied"},
    {IDS_LEFT_OUT_FOLDER_DENIED, "アクセスが拒否されたフォルダの中身です",
     "the contents of a folder that denies access"},
    {IDS_LEFT_OUT_FOLDER_VANISHED, "読み取り前に消えたか名前が変わったフォルダの中身です",
     "the contents of a folder that vanished or was renamed before it was read"},
    {IDS_LEFT_OUT_COUNT, "%s 個の項目を収録しませんでした。",
     "%s entries were left out."},
    {IDS_LEFT_OUT_STRICT, "以上の項目を収録できないため、イメージを作成しません（--strict）。",
     "The entries above cannot be stored: no image is made (--strict)."},
    {IDS_LEFT_OUT_BY_BUILD, "作成時に収録されません: %s",
     "left out by the build: %s"},
    {IDS_NAMES_TOO_LONG_103, "以上のファイル名が長すぎます。\nファイル名は103文字以内です。",
     "The file names above are too long.\nFile names hold at most 103 characters."},
    {IDS_JOLIET_NAME_SHORTENED, "%1: Joliet の名前を %2 に短縮しました",
     "%1: Joliet name shortened to %2"},
    {IDS_SOURCE_NOT_FOUND, "%s\nフォルダまたはファイルが見つかりません。",
     "%s\nThe folder or file was not found."},
    {IDS_SOURCES_COLLIDE, "以上のソースは、イメージの同じ場所に異なるものを置きます。",
     "The sources above put different things at one place of the image."},
    // Rock Ridge times against the source.
    {IDS_RR_ACCESSED_LATER, "アクセス日時がイメージでは %1 で、元のファイルの %2 より後です",
     "accessed at %1 in the image, later than %2 in the source"},
    {IDS_RR_CHANGED_AT, "属性の変更日時がイメージでは %1、元のファイルでは %2 です",
     "attributes changed at %1 in the image, %2 in the source"},
    {IDS_RR_CREATED_AT, "作成日時がイメージでは %1、元のファイルでは %2 です",
     "created at %1 in the image, %2 in the source"},
    // Symbolic links.
    {IDS_LINKS_NOT_IN_JOLIET, "Joliet はシンボリックリンクを保持できないため、%s 個のリンクを Joliet のツリーから除きました。",
     "Joliet cannot hold symbolic links: %s links are left out of the Joliet tree."},
    {IDS_LINKS_NOT_IN_ISO, "Rock Ridge のない ISO9660 はシンボリックリンクを保持できないため、%s 個のリンクを ISO9660 のツリーから除きました。",
     "ISO 9660 without Rock Ridge cannot hold symbolic links: %s links are left out of the ISO 9660 tree."},
    {IDS_LINK_LEADS_OUT, "%s: ソースフォルダの外を指すシンボリックリンクをたどりました。",
     "%s: a symbolic link that leads out of the source folder was followed."},
    {IDS_ROCK_RIDGE_OPTION, "Rock Ridge（UNIX の属性とシンボリックリンク）(&K)",
     "Roc&k Ridge (UNIX attributes and symbolic links)"},
    {IDS_LINK_TOO_LONG_UDF, "以上のシンボリックリンクのリンク先が長すぎます。\nUDFのリンク先は1740バイト以内で、各部分は127文字以内です。",
     "The targets of the symbolic links above are too long.\nA UDF link target holds at most 1740 bytes, each part at most 127 characters."},
    // Where the image file stands after a run that did not complete.
    {IDS_OLD_IMAGE_KEPT, "以前のイメージファイルは変更されずに残っています。",
     "The earlier image file was left as it was."},
    {IDS_NO_IMAGE_LEFT, "イメージファイルの名前には何も残っていません。",
     "Nothing was left at the image file's name."},
    {IDS_IMAGE_INCOMPLETE, "%s\nには途中までのイメージが書き込まれています。",
     "%s\nholds only part of the image."},
    {IDS_FILE_CHANGED, "%s\nイメージの書き込み中にファイルが変更されました。",
     "%s\nThe file changed while the image was written."},
    {IDS_IMAGE_IS_SOURCE_FILE, "%s\nイメージファイルが元のフォルダのファイルです:\n%s",
     "%s\nThe image file is a file of the source folder:\n%s"},
    {IDS_OUTPUT_IS_TERMINAL, "標準出力が端末です。イメージはファイルかパイプにリダイレクトしてください（例: > image.iso）。",
     "Standard output is a terminal: redirect the image to a file or a pipe (for example > image.iso)."},
    // --implant-md5.
    {IDS_MD5_NEEDS_ISO, "--implant-md5 はチェックサムを ISO 9660 の基本ボリューム記述子に書き込みます。UDF だけのイメージにはこの記述子がありません。種類 joliet か bridge を選んでください。",
     "--implant-md5 writes the checksum into the ISO 9660 primary volume descriptor, which an image of UDF alone does not have: choose the kind joliet or bridge."},
    {IDS_MD5_NEEDS_FILE, "%s\n--implant-md5 はイメージを書き終えてからセクタ 16 にチェックサムを書き込むため、イメージはファイルかブロックデバイスでなければなりません（標準出力、パイプ、FIFO には書けません）。",
     "%s\n--implant-md5 writes the checksum into sector 16 once the image is complete, so the image must be a file or a block device (not standard output, a pipe or a FIFO)."},
    {IDS_MD5_MATCHES, "埋め込まれた MD5 チェックサム（checkisomd5 の形式）を確認しました。イメージと一致しています。",
     "The embedded MD5 checksum (as checkisomd5 reads it) was checked: it matches the image."},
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
    // Which discs an image fits.
    {IDS_SIZE_AND_FIT, "%s（%s）",
     "%s; %s"},
    {IDS_FITS_FROM, "%s 以上のディスクに収まります",
     "fits on %s or larger"},
    {IDS_FITS_LARGEST, "%s に収まります",
     "fits on %s"},
    {IDS_FITS_NONE, "どのディスクにも収まりません（%s を超えます）",
     "too large for any disc (over %s)"},
    {IDS_MEDIA_FITS, "%s（%s セクタ）: 収まります（残り %s）",
     "%s (%s sectors): fits, %s to spare"},
    {IDS_MEDIA_TOO_SMALL, "%s（%s セクタ）: %s足りません",
     "%s (%s sectors): too small by %s"},
    {IDS_LARGER_THAN_MEDIA, "イメージ（%s セクタ）は %s（%s セクタ）に収まりません。",
     "The image (%s sectors) does not fit on %s (%s sectors)."},
    {IDS_SECTOR_COUNT, "%s セクタ",
     "%s sectors"},
    {IDS_ONE_SECTOR, "1 セクタ",
     "1 sector"},
    {IDS_ONE_LEFT_OUT, "1 個の項目を収録しませんでした。",
     "1 entry was left out."},
    // The count texts for a count of 1.
    {IDS_ONE_FAULT, "イメージに 1 件の誤りまたは相違が見つかりました。",
     "1 fault or difference was found in the image."},
    {IDS_ONE_FILE_COMPARED, "1 個のファイル、%s バイトを照合しました。",
     "1 file, %s bytes compared."},
    {IDS_ONE_BYTE_COMPARED, "%s 個のファイル、1 バイトを照合しました。",
     "%s files, 1 byte compared."},
    {IDS_ONE_FILE_ONE_BYTE, "1 個のファイル、1 バイトを照合しました。",
     "1 file, 1 byte compared."},
    {IDS_ONE_UNSUPPORTED, "イメージは、このプログラムが読み取らない 1 件の機能を使っています（上に示したもの）。それらについては何も確かめていません。読み取った部分に誤りは見つかりませんでした。",
     "The image uses 1 thing that this program does not read (named above): nothing is said about it. No fault was found in what was read."},
    {IDS_ONE_LINK_NOT_IN_JOLIET, "Joliet はシンボリックリンクを保持できないため、1 個のリンクを Joliet のツリーから除きました。",
     "Joliet cannot hold symbolic links: 1 link is left out of the Joliet tree."},
    {IDS_ONE_LINK_NOT_IN_ISO, "Rock Ridge のない ISO9660 はシンボリックリンクを保持できないため、1 個のリンクを ISO9660 のツリーから除きました。",
     "ISO 9660 without Rock Ridge cannot hold symbolic links: 1 link is left out of the ISO 9660 tree."},
    {IDS_RR_TF_LENGTH_ONE, "TF エントリの長さが %1 ですが、フラグの示す 1 個のタイムスタンプには %2 バイトが必要です（RRIP 4.1.6）",
     "a TF entry of length %1, where its flags ask for 1 time stamp in %2 bytes (RRIP 4.1.6)"},
    // What a comparison of the image with its source finds.
    {IDS_CMP_TWO_OF_A_NAME, "同じフォルダにこの名前の項目が 2 つあります",
     "two entries of this name in one folder"},
    {IDS_CMP_FILE_MISSING, "ファイルがイメージにありません",
     "file missing from the image"},
    {IDS_CMP_FOLDER_MISSING, "フォルダがイメージにありません",
     "folder missing from the image"},
    {IDS_CMP_HIDDEN_IN_IMAGE, "イメージでは隠し属性がありますが、元のファイルにはありません",
     "hidden in the image, not in the source"},
    {IDS_CMP_HIDDEN_IN_SOURCE, "元のファイルには隠し属性がありますが、イメージにはありません",
     "hidden in the source, not in the image"},
    {IDS_CMP_ISO_NAME, "ISO 9660 の名前は \"%1\" ですが、このフォルダから作成すると \"%2\" になります",
     "its ISO 9660 name is \"%1\", a build of this folder gives \"%2\""},
    {IDS_CMP_LINK_IN_SOURCE, "元のフォルダではリンクですが、イメージではリンクではありません",
     "a link in the source, not a link in the image"},
    {IDS_CMP_LINK_IN_IMAGE, "イメージではリンクですが、元のフォルダではリンクではありません",
     "a link in the image, not in the source"},
    {IDS_CMP_LINK_TARGET, "リンク先がイメージでは \"%1\"、元のフォルダでは \"%2\" です",
     "links to \"%1\" in the image, to \"%2\" in the source"},
    {IDS_CMP_FOLDER_IN_SOURCE, "元のフォルダではフォルダですが、イメージではファイルです",
     "a folder in the source, a file in the image"},
    {IDS_CMP_FILE_IN_SOURCE, "元のフォルダではファイルですが、イメージではフォルダです",
     "a file in the source, a folder in the image"},
    {IDS_CMP_SIZE, "サイズがイメージでは %1、元のファイルでは %2 です",
     "size %1 in the image, %2 in the source"},
    {IDS_CMP_DATA_UNREADABLE, "データをイメージから読み取れません",
     "its data cannot be read from the image"},
    {IDS_CMP_FILE_NOT_IN_SOURCE, "ファイルが元のフォルダにありません",
     "file not in the source folder"},
    {IDS_CMP_FOLDER_NOT_IN_SOURCE, "フォルダが元のフォルダにありません",
     "folder not in the source folder"},
    {IDS_CMP_MODE, "モードがイメージでは %1、元のファイルでは %2 です",
     "mode %1 in the image, %2 in the source"},
    {IDS_CMP_OWNER, "所有者がイメージでは %1、元のファイルでは %2 です",
     "owner %1 in the image, %2 in the source"},
    {IDS_CMP_MODIFIED, "更新日時がイメージでは %1、元のファイルでは %2 です",
     "modified at %1 in the image, %2 in the source"},
    {IDS_CMP_RECORDED, "記録された日時がイメージでは %1、元のファイルでは %2 です",
     "recorded at %1 in the image, %2 in the source"},
    {IDS_CMP_MORE_DUPLICATES, "同じフォルダの別の項目と同じ名前の項目がほかに %s 個あります（表示していません）",
     "%s more entries whose name another entry of their folder has, not shown"},
    {IDS_CMP_MORE_TIMES, "元のファイルと異なる記録日時がほかに %s 件あります（表示していません）",
     "%s more recorded times that differ from the source's, not shown"},
    {IDS_CMP_RATIONAL_ROCK, "Rock Ridge: すべての項目の所有者が 0 で書き込み権限がありません（-r の記録のしかたです）。モードと所有者は元のファイルと比較しません",
     "Rock Ridge: every entry has owner 0 and no write bits, as -r records them: modes and owners are not compared with the source"},
    {IDS_CMP_SOURCE_ENDED, "照合中に元のファイルが %2 バイト中 %1 バイトで終わりました",
     "the source file ended after %1 of its %2 bytes while it was compared"},
    {IDS_CMP_DATA_DIFFER, "データがバイト %s から元のファイルと異なります",
     "its data differ from the source from byte %s"},
    {IDS_CMP_SOURCE_GREW, "走査の後で元のファイルが %s バイトより大きくなりました",
     "the source file grew to more than its %s bytes after the scan"},
    {IDS_CMP_SOURCE_UNREADABLE, "元のファイルを読み取れません: %s",
     "the source file cannot be read: %s"},
    {IDS_CMP_ONE_MORE_DUPLICATE, "同じフォルダの別の項目と同じ名前の項目がほかに 1 個あります（表示していません）",
     "1 more entry whose name another entry of its folder has, not shown"},
    {IDS_CMP_ONE_MORE_TIME, "元のファイルと異なる記録日時がほかに 1 件あります（表示していません）",
     "1 more recorded time that differs from the source's, not shown"},
    // Faults and notes of Rock Ridge records.
    {IDS_RR_ENTRY_VERSION, "%1 エントリのバージョンが %2 です（SUSP 4.1.4: 1 であるべきです）",
     "a %1 entry of version %2 (SUSP 4.1.4: 1)"},
    {IDS_RR_HALVES_DISAGREE, "%2 エントリの %1 フィールドの 2 つのバイト順の値が一致しません",
     "the two halves of the %1 field of its %2 entry disagree"},
    {IDS_RR_ENTRY_NOT_FIT, "長さ %2 のシステム使用エントリ \"%1\" が領域に収まりません",
     "a System Use entry \"%1\" of length %2 does not fit its area"},
    {IDS_RR_TOO_MANY_CE, "継続領域（CE）が %s 個を超えて連なっています",
     "more than %s continuation areas (CE) in a chain"},
    {IDS_RR_CE_OUTSIDE, "継続領域（CE）がイメージの外にあります",
     "its continuation area (CE) lies outside the image"},
    {IDS_RR_CE_TOO_MUCH, "継続領域のバイト数がイメージに収まる量を超えています。残りは読み取りません",
     "more continuation bytes than the image can hold; the rest is not read"},
    {IDS_RR_LENGTH_A, "%1 エントリの長さ %2 が正しくありません",
     "a %1 entry of length %2"},
    {IDS_RR_LENGTH_AN, "%1 エントリの長さ %2 が正しくありません",
     "an %1 entry of length %2"},
    {IDS_RR_SL_COMPONENT, "SL エントリに収まらない構成要素レコードがあります",
     "an SL component record that does not fit its entry"},
    {IDS_RR_NO_PX, "PX エントリのない Rock Ridge エントリがあります（RRIP 4.1.1）",
     "Rock Ridge entries without a PX entry (RRIP 4.1.1)"},
    {IDS_RR_SL_NOT_LINK, "PX のモードがリンクではないレコードに SL エントリがあります",
     "an SL entry in a record whose PX mode is not a link's"},
    {IDS_RR_CL_NOWHERE, "CL エントリが示すセクタ %s に再配置されたフォルダ（RE）がありません",
     "its CL entry names sector %s, where no relocated folder (RE) lies"},
    {IDS_RR_RELOCATED_TWICE, "再配置されたフォルダが 2 か所にあります",
     "a relocated folder that stands in two places"},
    {IDS_RR_NOTE_ES, "Rock Ridge: 拡張の選択（ES エントリ）は読み取りません。すべてのエントリを Rock Ridge として読み取ります",
     "Rock Ridge: extension selectors (ES entries) are not read; every entry is read as Rock Ridge"},
    {IDS_RR_NOTE_HOST, "Rock Ridge: ホスト名（NM のフラグ 5）は読み取りません",
     "Rock Ridge: host names (NM flag 5) are not read"},
    {IDS_RR_NOTE_PN, "Rock Ridge: デバイス番号（PN エントリ）は読み取りません",
     "Rock Ridge: device numbers (PN entries) are not read"},
    {IDS_RR_NOTE_SF, "Rock Ridge: スパースファイル（SF エントリ）は読み取りません。データは記録されたとおりに読み取ります",
     "Rock Ridge: sparse files (SF entries) are not read; their data are read as recorded"},
    {IDS_RR_NOTE_ZF, "Rock Ridge: 圧縮ファイル（ZF エントリ）は読み取りません。データは記録されたとおりに読み取ります",
     "Rock Ridge: compressed files (ZF entries) are not read; their data are read as recorded"},
    {IDS_RR_NOTE_SL_ROOT, "Rock Ridge: ボリュームのルートやホストへのリンク（SL のフラグ 4、5）は絶対パスのリンクとして読み取ります",
     "Rock Ridge: links to the volume root or the host (SL flags 4, 5) are read as absolute links"},
    {IDS_RR_NOTE_UNKNOWN, "Rock Ridge: システム使用エントリ \"%s\" は読み取りません",
     "Rock Ridge: System Use entries \"%s\" are not read"},
    {IDS_RR_NOTE_RELOCATED, "Rock Ridge: 書き込み側が再配置したフォルダ（RE、CL、PL）: %s 個。元の位置で読み取ります",
     "Rock Ridge: folders relocated by the writer (RE, CL, PL): %s, read at their places"},
    // Faults of ISO 9660 and Joliet structures.
    {IDS_ISO_HALVES_DISAGREE, "%s フィールドの 2 つのバイト順の値が一致しません",
     "the two halves of the %s field disagree"},
    {IDS_ISO_VD_VERSION, "ボリューム記述子のバージョンが %s です（ECMA-119 8.4.3: 1 であるべきです）",
     "volume descriptor version %s (ECMA-119 8.4.3: 1)"},
    {IDS_ISO_ROOT_RECORD, "ルートディレクトリレコードが識別子 \\x00 の 34 バイトのフォルダのレコードではありません",
     "the root directory record is not a 34-byte folder record of identifier \\x00"},
    {IDS_ISO_ESCAPE_EXTRA, "Escape Sequences フィールドの Joliet のエスケープシーケンスの後にバイトがあります",
     "bytes after the Joliet escape sequence in the Escape Sequences field"},
    {IDS_ISO_ESCAPE_UNREGISTERED, "Volume Flags がエスケープシーケンスを登録されていないものとしています（ECMA-119 8.5.3）",
     "the Volume Flags say the escape sequences are not registered (ECMA-119 8.5.3)"},
    {IDS_ISO_LABEL_SURROGATE, "Volume Identifier に対になっていないサロゲートがあります",
     "the Volume Identifier holds a surrogate that has no pair"},
    {IDS_ISO_JOLIET_ODD_NAME, "Joliet の識別子の長さ %s が奇数です",
     "a Joliet identifier of odd length %s"},
    {IDS_ISO_EMPTY_NAME, "ファイル識別子が空です",
     "an empty file identifier"},
    {IDS_ISO_EXTENT_OUTSIDE, "ディレクトリのエクステント（セクタ %1、%2 バイト）がイメージの外にあります",
     "its directory extent (sector %1, %2 bytes) lies outside the image"},
    {IDS_ISO_EXTENT_OVERLAPS, "ディレクトリのエクステント（セクタ %1、%2 バイト）が先に読み取ったフォルダと重なっています。読み取りません",
     "its directory extent (sector %1, %2 bytes) overlaps a folder read before; it is not read"},
    {IDS_ISO_FOLDERS_TOO_LARGE, "フォルダのバイト数がイメージに収まる量を超えています。残りは読み取りません",
     "more folder bytes than the image can hold; the rest is not read"},
    {IDS_ISO_FOLDER_MULTI_EXTENT, "フォルダのレコードに複数エクステントのフラグがあります（ECMA-119 6.5.1）",
     "a folder's record with the multi-extent flag (ECMA-119 6.5.1)"},
    {IDS_ISO_LIES_OUTSIDE, "イメージの外にあります",
     "lies outside the image"},
    {IDS_ISO_PT_RECORD_CUT, "パステーブルに収まらないレコードがあります",
     "a record that does not fit the table"},
    {IDS_ISO_PT_PADDING, "識別子の後の Padding Field が 0 ではありません（ECMA-119 9.4.6）",
     "the Padding Field after the identifier is not zero (ECMA-119 9.4.6)"},
    {IDS_ISO_PT_NO_FOLDER, "セクタ %s を示していますが、そこにフォルダはありません",
     "names sector %s, where no folder lies"},
    {IDS_ISO_PT_PARENT, "親の番号 %s が前にあるレコードではありません",
     "parent number %s is not an earlier record"},
    {IDS_ISO_ROOT_DATE_JOLIET, "ルートのレコードの記録日時が Joliet のものと異なります",
     "the root's own record gives another recording date than Joliet's"},
    {IDS_ISO_ROOT_PARENT_DATE_JOLIET, "ルートの親レコードの記録日時が Joliet のものと異なります",
     "the root's parent record gives another recording date than Joliet's"},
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
    {IDS_FILE_TOO_LARGE_UDF250, "ファイルが大きすぎます。UDF 2.50のファイルは122406334464バイト（114エクステント）以内です。",
     "The file is larger than the 122406334464 bytes (114 extents) of a UDF 2.50 file."},
    {IDS_NAMES_EQUAL_IN_IMAGE, "イメージの中で同じフォルダの別の項目と同じ名前になります。",
     "In the image it gets the same name as another entry of its folder."},
    {IDS_NAMES_TOO_LONG_103, "ファイル名が103文字を超えています。",
     "The file name is longer than 103 characters."},
    {IDS_SOURCES_COLLIDE, "2つのソースがイメージの同じ場所に異なるものを置いています。",
     "Two sources put different things at the same place in the image."},
    {IDS_LINK_TOO_LONG_UDF, "リンク先が長すぎます。UDFのリンク先は1740バイト以内で、各部分は127文字以内です。",
     "The link target is too long for UDF: at most 1740 bytes, each part at most 127 characters."},
};

constexpr bool IsSortedById(const TextEntry* begin, const TextEntry* end)
{
    // Strictly: no id twice.
    return std::adjacent_find(begin, end, [](const TextEntry& a, const TextEntry& b) { return a.nId >= b.nId; }) == end;
}
static_assert(IsSortedById(std::begin(TEXTS), std::end(TEXTS)), "the texts are looked up by halves");
static_assert(IsSortedById(std::begin(EACH_NAME_TEXTS), std::end(EACH_NAME_TEXTS)), "looked up by halves");

const TextEntry* FindText(const TextEntry* begin, const TextEntry* end, int id)
{
    const auto* it = std::lower_bound(begin, end, id, [](const TextEntry& e, int value) { return e.nId < value; });
    return it == end || it->nId != id ? nullptr : it;
}

// The cause texts of the system errors that a cause code does not name.
struct ErrnoText {
    int nError;
    const char* pText;     // Japanese
    const char* pEnglish;  // English
};

const ErrnoText ERRNO_TEXTS[] = {
    {EAGAIN, "ほかのプログラムがファイルを使用中（リースまたはロック）で、時間内に解放されませんでした。",
     "Another program holds the file (a lease or a lock) and did not release it in time."},
    {EPIPE, "パイプの読み手が終了しました。",
     "The reading end of the pipe was closed."},
    {ENOMEM, "メモリが足りません。",
     "There is not enough memory."},
    {EINVAL, "このファイルではこの操作ができません。",
     "This file does not allow the operation."},
    {ENXIO, "デバイスがないか、FIFOに読み手がいません。",
     "The device is not there, or the FIFO has no reader."},
    {ENODEV, "デバイスがありません。",
     "The device is not there."},
    {EOVERFLOW, "ファイルが大きすぎて扱えません。",
     "The file is too large for the operation."},
    {ETIMEDOUT, "時間切れになりました。",
     "The operation timed out."},
    {ESTALE, "ネットワーク上のファイルが無効になりました。",
     "The file on the network file system is no longer valid."},
    {ENOTCONN, "接続が切れています。",
     "The connection is lost."},
    {ECONNRESET, "接続が切れました。",
     "The connection was reset."},
    {ECONNABORTED, "接続が切れました。",
     "The connection was aborted."},
    {EHOSTDOWN, "接続先のホストが停止しています。",
     "The host is down."},
    {EHOSTUNREACH, "接続先のホストに届きません。",
     "The host cannot be reached."},
    {ENETDOWN, "ネットワークが停止しています。",
     "The network is down."},
    {ENETUNREACH, "ネットワークに届きません。",
     "The network cannot be reached."},
    {EEXIST, "ファイルが既にあります。",
     "The file already exists."},
    {ENOTEMPTY, "フォルダが空ではありません。",
     "The folder is not empty."},
    {EXDEV, "別のファイルシステムにまたがる操作はできません。",
     "The operation cannot cross file systems."},
    {EMLINK, "リンクが多すぎます。",
     "There are too many links."},
    {ESPIPE, "このファイルは位置を変えられません。",
     "The file cannot be positioned."},
    {ENOMEDIUM, "ドライブにメディアがありません。",
     "There is no medium in the drive."},
    {EMEDIUMTYPE, "メディアの種類が違います。",
     "The medium is of the wrong type."},
    {EUCLEAN, "ファイルシステムが壊れています。",
     "The file system is damaged."},
    {EBADMSG, "データが壊れています。",
     "The data is damaged."},
    {ENODATA, "データがありません。",
     "No data is available."},
    {EREMOTEIO, "リモートの入出力エラーです。",
     "A remote input/output error occurred."},
    {ENOLCK, "ロックを取得できません。",
     "No lock is available."},
    {EDEADLK, "ロックが競合しました。",
     "The locks would deadlock."},
    {ENOSYS, "この操作はサポートされていません。",
     "The operation is not supported."},
    {EOPNOTSUPP, "この操作はサポートされていません。",
     "The operation is not supported."},
    {EINTR, "操作が中断されました。",
     "The operation was interrupted."},
    {ECANCELED, "操作が取り消されました。",
     "The operation was canceled."},
    {ENOKEY, "ファイルの暗号鍵がありません。",
     "The key of the encrypted file is not available."},
    {EKEYEXPIRED, "ファイルの暗号鍵の期限が切れています。",
     "The key of the encrypted file has expired."},
    {EFAULT, "不正なアドレスです。",
     "A bad address was passed."},
};

}  // namespace

CString ErrnoCauseText(int err)
{
    for (const ErrnoText& t : ERRNO_TEXTS)
        if (t.nError == err)
            return CString(TextIn(t.pText, t.pEnglish));
    const char* name = ::strerrorname_np(err);
    const char* description = ::strerrordesc_np(err);
    const CString what = CString(name != nullptr ? name : std::to_string(err).c_str()) +
                         (description != nullptr ? CString(": ") + description : CString());
    return FormatText(TextIn("システムのエラーです（%s）。", "The system reported an error (%s)."), {what});
}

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
