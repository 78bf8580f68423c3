// The numbered texts of the program.
#include "platform/string_table.h"

#include <algorithm>
#include <iterator>

namespace {

struct TextEntry {
    int nId;
    const char* pText;
};

// Sorted by id.
const TextEntry TEXTS[] = {
    {10033, "ｲﾒｰｼﾞﾌｧｲﾙ (*.img *.iso)|*.iso;*.img;*.bin;*.mdf;|全てのﾌｧｲﾙ (*.*)|*.*||"},
    {10036, "イメージファイル名を選択"},
    {10037, "イメージを作成するフォルダを選択"},
    {10038, "except.txt"},
    {10039, "%s\nフォルダが見つかりません。"},
    {10041, "イメージの作成が終了しました。"},
    {10042, "中止します。"},
    {10043, "中止"},
    {10044, "終了"},
    {10046, "イメージのシステム領域を準備しています..."},
    {10047, "イメージファイルを作成しています..."},
    {10048, "\nイメージファイルの作成に失敗しました。"},
    {10051, "作成されるイメージファイルの大きさを計算しています..."},
    {10052, "イメージファイルサイズの計算に失敗しました。"},
    {10053, "作成されるイメージファイルの大きさ : %s Sectors  %s BYTE"},
    {10054, "ファイルを開けませんでした。"},
    {10055, "イメージファイルを開けませんでした。"},
    {10056, "原因は不明です。"},
    {10057, "ファイルが見つかりません。"},
    {10058, "パスが不正です。"},
    {10059, "これ以上ファイルを開けません。"},
    {10060, "アクセスが禁止されています。"},
    {10061, "ハンドルが不正です。"},
    {10062, "フォルダを使用中です。"},
    {10063, "ディレクトリが満杯です。"},
    {10064, "ファイルポインタの位置が不正です。"},
    {10065, "ハードウェアのエラーです。"},
    {10066, "ファイルを使用中です。"},
    {10067, "既にロックされています。"},
    {10068, "ディスクが満杯です。"},
    {10070, "以上のファイル名が長すぎます。\nファイル名は64文字以内です。"},
    {10072, "以上のファイル名が長すぎます。\nファイル名は127文字以内です。"},
    {10073, "イメージファイルを閉じれませんでした。"},
    {10074, "イメージファイルへの書き込みに失敗しました。"},
    {10075, "ファイルの読み取りに失敗しました。"},
    {10076, "以上のファイルとフォルダで、ISO9660用の\n8.3形式のファイル名の取得に失敗しました。"},
    // Limits of the formats that the planner enforces.
    {IDS_TOO_MANY_FOLDERS, "フォルダの数が多すぎます。\nISO9660のフォルダは65535個以内です。"},
    {IDS_IMAGE_TOO_LARGE, "イメージファイルが大きすぎます。\nイメージファイルは4294967295セクタ以内です。"},
    {IDS_FILE_TOO_LARGE_UDF, "以上のファイルが大きすぎます。\nUDFのファイルは233001531392バイト（217エクステント）以内です。"},
    // A source folder that is there but cannot be read to its end.
    {IDS_FOLDER_READ_FAILED, "フォルダの読み取りに失敗しました。"},
    {IDS_NAMES_EQUAL_IN_IMAGE, "以上のファイルとフォルダは、イメージの中で同じ名前になります。\nファイル名に変換できない文字が含まれています。"},
    // Reading an image back.
    {IDS_IMAGE_OPEN_FAILED, "%s\nイメージファイルを読み込めません。"},
    {IDS_VERIFY_OK, "イメージに誤りは見つかりませんでした。"},
    {IDS_VERIFY_OK_SOURCE, "イメージはフォルダと一致しています。"},
    {IDS_VERIFY_DIFFERS, "イメージに %s 件の誤りまたは相違が見つかりました。"},
    {IDS_VERIFY_COMPARED, "%s 個のファイル、%s バイトを照合しました。"},
    {IDS_VERIFY_AFTER_FAILED, "作成したイメージファイルがフォルダと一致しません。"},
    // Menu commands.
    {32772, "ボリューム情報(&V)..."},
    {57664, "奥付(&A)..."},
    {57665, "終了(&X)"},
    // Validation texts of the dialogs.
    {61712, "整数を入力してください。"},
    {61714, "%1 から %2 までの整数を入力してください。"},
    {61716, "%1 文字以内で入力してください。"},
};

}  // namespace

CString LoadText(int id)
{
    const auto* end = std::end(TEXTS);
    const auto* it = std::lower_bound(std::begin(TEXTS), end, id,
                                      [](const TextEntry& e, int value) { return e.nId < value; });
    return (it != end && it->nId == id) ? CString(it->pText) : CString();
}
