#include "platform/string_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase {
    int id;
    const char* text;
};

// Every text checked byte for byte, the double spaces and line feeds
// included.
const TextCase TEXT_CASES[] = {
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
    {32772, "ボリューム情報(&V)..."},
    {57664, "奥付(&A)..."},
    {57665, "終了(&X)"},
    {61712, "整数を入力してください。"},
    {61714, "%1 から %2 までの整数を入力してください。"},
    {61716, "%1 文字以内で入力してください。"},
};

TEST(StringTable, EveryTextExactly)
{
    for (const TextCase& c : TEXT_CASES)
        EXPECT_EQ(LoadText(c.id), c.text) << c.id;
}

TEST(StringTable, FormatTextsHoldTheirPlaceholders)
{
    EXPECT_NE(LoadText(10053).find(" : %s Sectors  %s BYTE"), std::string::npos);
    EXPECT_EQ(LoadText(10039).rfind("%s\n", 0), 0u);
    EXPECT_EQ(LoadText(10048)[0], '\n');
}

TEST(StringTable, OwnTextsNameTheirLimits)
{
    const std::string folders = LoadText(IDS_TOO_MANY_FOLDERS);
    const std::string image = LoadText(IDS_IMAGE_TOO_LARGE);
    const std::string udf = LoadText(IDS_FILE_TOO_LARGE_UDF);
    EXPECT_NE(folders.find("65535"), std::string::npos);
    EXPECT_NE(image.find("4294967295"), std::string::npos);
    EXPECT_NE(udf.find("217"), std::string::npos);
    // IDS_FILE_TOO_LARGE_UDF follows a list of names, as the texts of AddNames do.
    EXPECT_EQ(udf.rfind("以上の", 0), 0u);
    EXPECT_NE(folders.rfind("以上の", 0), 0u);
    EXPECT_NE(image.rfind("以上の", 0), 0u);
    for (const std::string* t : {&folders, &image, &udf})
        EXPECT_NE(t->find('\n'), std::string::npos);
}

TEST(StringTable, UnknownIdsGiveEmptyText)
{
    for (int id : {0, -1, 10034, 10040, 10069, 10071, 10079, 99999})
        EXPECT_EQ(LoadText(id), "") << id;
}

}  // namespace
