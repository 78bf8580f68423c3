// Qt's own texts follow the language of the program's texts.
#include <QCoreApplication>
#include <QTranslator>

#include "app/gui/qt_hooks.h"
#include "app_test.h"
#include "platform/string_table.h"

TEST(QtTranslation, JapaneseLoadsQtsJapaneseTexts)
{
    const QString english = QStringLiteral("Cancel");
    {
        SetTextLanguage(TEXT_ENGLISH);
        QTranslator translator;
        EXPECT_FALSE(LoadQtTranslation(&translator));
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), english);
    }
    SetTextLanguage(TEXT_JAPANESE);
    QTranslator translator;
    ASSERT_TRUE(LoadQtTranslation(&translator)) << "qt6-translations-l10n is not installed";
    const QString japanese = QCoreApplication::translate("QPlatformTheme", "Cancel");
    EXPECT_NE(japanese, english);
    EXPECT_FALSE(japanese.isEmpty());
    QCoreApplication::removeTranslator(&translator);
}
