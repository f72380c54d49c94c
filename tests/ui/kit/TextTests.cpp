#include "ui/kit/AttributedText.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/RunLabel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

namespace {

/// What a rich-text widget shows for the markup.
QString shownText(const QString& markup) {
    QTextDocument document;
    if (Qt::mightBeRichText(markup)) document.setHtml(markup);
    else document.setPlainText(markup);
    return document.toPlainText();
}

} // namespace

TEST(PlainText, ARepositoryNameWithMarkupShowsLiterallyInALabel) {
    QLabel* label = makePlainLabel("<b>x</b>");
    label->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(label));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "<b>x</b>");
    delete label;
}

TEST(PlainText, ToolTipsShowTheirTextLiterally) {
    const QString cases[] = {"<b>x</b>", "a & b", "line one\nline two", "&lt;", "plain"};
    for (const QString& text : cases) {
        const QString tip = toolTipText(text);
        EXPECT_TRUE(Qt::mightBeRichText(tip)) << text.toStdString();
        EXPECT_EQ(shownText(tip), text)
            << text.toStdString();
    }
    EXPECT_EQ(toolTipText(""), "");
}

TEST(PlainText, ARepositoryNameWithMarkupShowsLiterallyInAToolTip) {
    QLabel anchor("repository");
    anchor.setToolTip(toolTipText("<b>x</b>"));
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));
    QToolTip::showText(anchor.mapToGlobal(QPoint(1, 1)), anchor.toolTip(), &anchor);
    QTRY_VERIFY(QToolTip::isVisible());
    EXPECT_EQ(shownText(QToolTip::text()), "<b>x</b>");
}

TEST(PlainText, MnemonicsAreEscaped) {
    EXPECT_EQ(mnemonicEscaped("R&D"), "R&&D");
    EXPECT_EQ(mnemonicEscaped("&&"), "&&&&");
    EXPECT_EQ(mnemonicEscaped("none"), "none");
}

TEST(AttributedText, RunsAreEscapedAndKeepTheirAttributes) {
    AttributedText text;
    QFont bold;
    bold.setBold(true);
    text.appendText("<b>Ann</b>", bold, QColor(Qt::red), QString("ann@example.com"));
    text.appendText(" committed ");
    text.appendText("5 & 6", std::nullopt, QColor(0, 0, 0, 128));

    ASSERT_EQ(text.runs().size(), 3u);
    EXPECT_EQ(text.runs()[0].toolTip, "ann@example.com");
    EXPECT_FALSE(text.runs()[1].font);
    EXPECT_FALSE(text.runs()[1].toolTip);
    EXPECT_FALSE(text.runs()[2].toolTip);
    EXPECT_EQ(text.plainText(), "<b>Ann</b> committed 5 & 6");
    EXPECT_EQ(shownText(text.html(Qt::black)), "<b>Ann</b> committed 5 & 6");
    EXPECT_EQ(text.runOfLink(AttributedText::linkOfRun(0)), 0u);
    EXPECT_EQ(text.runOfLink(AttributedText::linkOfRun(7)), std::nullopt);
    EXPECT_EQ(text.runOfLink("https://example.com"), std::nullopt);
}

TEST(RunLabel, HoveringARunShowsItsOwnToolTipLiterally) {
    AttributedText text;
    text.appendText("Ann", std::nullopt, std::nullopt, QString("<i>ann@example.com</i>"));
    text.appendText(" and ");
    text.appendText("Bob", std::nullopt, std::nullopt, QString("bob@example.com"));
    RunLabel label;
    label.setAttributedText(text);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));

    EXPECT_EQ(shownText(label.text()), "Ann and Bob");
    EXPECT_EQ(shownText(label.toolTipOfLink(AttributedText::linkOfRun(0))), "<i>ann@example.com</i>");
    EXPECT_EQ(shownText(label.toolTipOfLink(AttributedText::linkOfRun(2))), "bob@example.com");
    EXPECT_EQ(label.toolTipOfLink(AttributedText::linkOfRun(1)), "");

    emit label.linkHovered(AttributedText::linkOfRun(2));
    QTRY_VERIFY(QToolTip::isVisible());
    EXPECT_EQ(shownText(QToolTip::text()), "bob@example.com");
}
