/*
 * Checks that names and messages containing markup are shown literally by labels, tool tips and
 * attributed runs. The tests pass generated markup through shownText, which renders it as Qt
 * would, and compare the result with the source text. For RunLabel, pointOfRun first finds a pixel
 * that belongs to a run, and the tool tip is then asked for at that point. The last test paints a
 * label and inspects its pixels.
 */
#include "ui/kit/AttributedText.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/RunLabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

namespace {

/// What a rich-text widget shows for the markup.
QString shownText(const QString& markup) {
    // Qt's tool tips choose between rich and plain text with the same mightBeRichText test, so the
    // result matches what the user would see.
    QTextDocument document;
    if (Qt::mightBeRichText(markup))
        document.setHtml(markup);
    else
        document.setPlainText(markup);
    return document.toPlainText();
}

} // namespace

TEST(PlainText, ARepositoryNameWithMarkupShowsLiterallyInALabel) {
    // The label has no parent, so the test deletes it itself.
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
        // Even "plain" has to be detected as rich text; in a plain-text tip, entities used for
        // escaping would appear as they are written.
        EXPECT_TRUE(Qt::mightBeRichText(tip)) << text.toStdString();
        EXPECT_EQ(shownText(tip), text) << text.toStdString();
    }
    // Empty text stays empty because Qt shows no tool tip for an empty string; wrapping it in
    // markup would open a blank one.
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
    // Qt takes a single & as the mark of a shortcut letter and draws && as one &, so each & is
    // doubled.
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
    EXPECT_EQ(text.runs()[0].color, RunColor(Qt::red));
    // Attributes left out stay unset, so a run without a colour can take the text colour when it
    // is drawn.
    EXPECT_FALSE(text.runs()[1].font);
    EXPECT_FALSE(text.runs()[1].color);
    EXPECT_FALSE(text.runs()[1].toolTip);
    EXPECT_FALSE(text.runs()[2].toolTip);
    EXPECT_EQ(text.plainText(), "<b>Ann</b> committed 5 & 6");
    EXPECT_EQ(shownText(text.html(Qt::black)), "<b>Ann</b> committed 5 & 6");
    // The alpha of 128 has to survive into the markup, not just the red, green and blue parts.
    EXPECT_TRUE(text.html(Qt::black).contains("rgba(0,0,0,128)"));
}

TEST(AttributedText, LabelColoursFollowTheTextColour) {
    const QColor white(Qt::white);
    // A label colour is the text colour with a lower alpha: 128, 217 and 64 of 255 are about 50,
    // 85 and 25 per cent. A fixed colour such as red ignores the text colour.
    EXPECT_EQ(RunColor(LabelColor::secondaryLabel).resolved(white).alpha(), 128);
    EXPECT_EQ(RunColor(LabelColor::secondaryLabel).resolved(white).rgb(), white.rgb());
    EXPECT_EQ(RunColor(LabelColor::label).resolved(Qt::black).alpha(), 217);
    EXPECT_EQ(RunColor(LabelColor::quaternaryLabel).resolved(Qt::black).alpha(), 64);
    EXPECT_EQ(RunColor(Qt::red).resolved(white), QColor(Qt::red));
}

TEST(AttributedText, RunAtTable) {
    AttributedText text;
    text.appendText("ab");
    text.appendText("");
    text.appendText("c\nd");
    // The joined text "abc\nd" has positions 0 to 4. The empty run 1 covers none of them, so
    // position 2 already belongs to run 2, the line break counts as a character, and 5 is past the
    // end.
    const std::pair<int, std::optional<std::size_t>> cases[] = {
        {-1, std::nullopt}, {0, 0u}, {1, 0u}, {2, 2u}, {4, 2u}, {5, std::nullopt},
    };
    for (const auto& [position, run] : cases) EXPECT_EQ(text.runAt(position), run) << position;
}

namespace {

/// The first point of the label, scanning its middle line, where the run is drawn.
std::optional<QPoint> pointOfRun(const RunLabel& label, std::size_t run) {
    for (int x = 0; x < label.width(); ++x) {
        const QPoint point(x, label.height() / 2);
        if (label.runAt(point) == run) return point;
    }
    return std::nullopt;
}

} // namespace

TEST(RunLabel, HoveringARunShowsItsOwnToolTipLiterally) {
    AttributedText text;
    text.appendText("Ann", std::nullopt, std::nullopt, QString("<i>ann@example.com</i>"));
    text.appendText(" and ");
    text.appendText("Bob", std::nullopt, std::nullopt, QString("bob@example.com"));
    RunLabel label;
    label.setAttributedText(text);
    // The 20 extra pixels of width leave an area beyond the text, which the check near the right
    // edge needs.
    label.resize(label.sizeHint() + QSize(20, 10));
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    EXPECT_EQ(label.text(), "Ann and Bob");

    const auto ann = pointOfRun(label, 0);
    const auto between = pointOfRun(label, 1);
    const auto bob = pointOfRun(label, 2);
    ASSERT_TRUE(ann && between && bob);
    EXPECT_LT(ann->x(), between->x());
    EXPECT_LT(between->x(), bob->x());
    EXPECT_EQ(shownText(label.toolTipAt(*ann)), "<i>ann@example.com</i>");
    EXPECT_EQ(label.toolTipAt(*between), "");
    EXPECT_EQ(label.toolTipAt(QPoint(label.width() - 2, label.height() / 2)), "");

    // Sending the event directly avoids moving the real pointer and waiting for the hover delay.
    QHelpEvent hover(QEvent::ToolTip, *bob, label.mapToGlobal(*bob));
    QApplication::sendEvent(&label, &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    EXPECT_EQ(shownText(QToolTip::text()), "bob@example.com");
}

TEST(RunLabel, RunsWithoutColourFollowThePalette) {
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette dark;
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    parent.setPalette(dark);
    auto* label = new RunLabel(&parent);
    AttributedText text;
    text.appendText("WWWW", std::nullopt, std::nullopt, QString("tip"));
    label->setAttributedText(text);
    label->resize(label->sizeHint());
    parent.resize(label->size());

    // grab paints the parent and its child into a pixmap without a window being shown.
    const QImage image = parent.grab().toImage();
    int light = 0;
    // The background is black, so pixels lighter than 200 can only come from glyphs drawn in the
    // palette's white; black text would leave the count at 0.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) light += image.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(light, 0);
}
