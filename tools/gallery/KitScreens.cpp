// The shared pieces of the window: a cell table with attributed runs, an alert, the formatters.

#include "Gallery.h"

#include "ui/kit/ActionAlert.h"
#include "ui/kit/ByteCountFormatter.h"
#include "ui/kit/CellTable.h"
#include "ui/kit/ElapsedTimeFormatter.h"
#include "ui/kit/MediumDateFormatter.h"
#include "ui/kit/PersonNameFormatter.h"
#include "ui/kit/PlainText.h"
#include "ui/testing/TwoLineCell.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include <array>

namespace {

// Saves three pictures of shared interface pieces filled with fixed sample data: a cell table, an
// alert and a page of formatter results. For the table, each SampleRow reaches its cell through
// SampleRows, which turns the age into a date and hands both to configure. Ages are seconds
// counted back from the gallery's clock, so the relative dates read the same whenever the gallery
// runs. The static group object at the end runs the three functions in turn on the same gallery.
struct SampleRow {
    const char* title;
    const char* author;
    const char* email;
    double ageSeconds;
};

// The ages sit on both sides of round limits: 3599 is one second short of an hour and 3600 is the
// hour itself, while 2591999 is one second short of 30 days (30 * 86400 = 2592000). The second
// title holds markup, so the picture shows whether a cell prints it literally.
constexpr std::array<SampleRow, 8> sampleRows{{
    {"Add the clone button", "Ann Lee", "ann@example.com", 30},
    {"<b>x</b> & friends", "Bob Stone", "bob@example.com", 60},
    {"Fix the pack reader", "Chen Wu", "chen@example.com", 3599},
    {"Release 1.2", "Dana Moss", "dana@example.com", 3600},
    {"Keep the selection on reload", "Eve Park", "eve@example.com", 86400},
    {"Document the cache", "Finn Roy", "finn@example.com", 2591999},
    {"First import", "Gus Hale", "gus@example.com", 2592000},
    {"Initial commit", "Hana Ito", "hana@example.com", 400 * 86400.0},
}};

/// The title, then the author (tooltip: the e-mail) and the relative date.
void configure(TwoLineCell& cell, const SampleRow& row, const QString& date) {
    cell.setTitle(QString::fromUtf8(row.title));
    QFont bold = cell.font();
    bold.setBold(true);
    AttributedText text;
    text.appendText(QString::fromUtf8(row.author), bold, std::nullopt, QString::fromUtf8(row.email));
    text.appendText(QStringLiteral(" committed "), std::nullopt, LabelColor::secondaryLabel);
    text.appendText(date, std::nullopt, LabelColor::secondaryLabel);
    cell.setDetail(std::move(text));
}

class SampleRows : public CellTableDataSource {
public:
    // The clock is kept by reference and must outlive this object.
    explicit SampleRows(const Clock& clock) : clock_(clock), formatter_(clock, QStringLiteral("on ")) {}

    int numberOfRows(const CellTable&) const override { return int(sampleRows.size()); }
    QWidget* viewForRow(CellTable& table, int row) override {
        auto* cell = table.makeView<TwoLineCell>();
        const SampleRow& sample = sampleRows[std::size_t(row)];
        // Counts back from now at each request: the row with age 3599 gets a date 59 minutes and
        // 59 seconds ago.
        const Timestamp date = Timestamp(clock_.now()) - std::chrono::duration<double>(sample.ageSeconds);
        configure(*cell, sample, formatter_.string(date));
        return cell;
    }

private:
    const Clock& clock_;
    ElapsedTimeFormatter formatter_;
};

void cellTable(Gallery& gallery) {
    const UIContext context = gallery.context();
    // Declared before the table, which gets a bare pointer to it; locals are destroyed in reverse
    // order, so the table goes first.
    SampleRows rows(context.clock);
    CellTable table;
    table.setRowHeight(44);
    table.setDataSource(&rows);
    // Eight rows of 44 make 352 pixels, plus the frame at top and bottom. The 8 is written out, so
    // a change to the number of sample rows needs one here too.
    table.resize(420, 44 * 8 + 2 * table.frameWidth());
    // Row 1 is the one with markup in its title, so the picture shows that text in its selected
    // state.
    table.selectRow(1);
    gallery.save(table, QStringLiteral("kit-cell-table"));
}

void alert(Gallery& gallery) {
    // The parent must be declared before the alert: the alert is then destroyed first and leaves
    // its parent, which would otherwise try to delete a stack object.
    QWidget window;
    window.resize(520, 260);
    window.show();
    ActionAlert alert({QStringLiteral("Delete"), QStringLiteral("Cancel")}, &window);
    alert.setMessageText(QStringLiteral("Delete the repository \u201c<b>x</b> & co\u201d?"));
    alert.setInformativeText(QStringLiteral("All of its data will be deleted from the cloud. This cannot be undone."));
    alert.action = [&](QPushButton& button) { alert.endAlert(ActionAlert::tag(button)); };
    gallery.save(alert, QStringLiteral("kit-alert"));
}

void formatters(Gallery& gallery) {
    const UIContext context = gallery.context();
    const ElapsedTimeFormatter relative(context.clock);
    const ElapsedTimeFormatter commits(context.clock, QStringLiteral("on "));
    const Timestamp now = context.clock.now();
    QWidget page;
    auto* layout = new QFormLayout(&page);
    const auto row = [&](const QString& what, const QString& shown) { layout->addRow(what, makePlainLabel(shown)); };
    // The age of -10 gives a date ten seconds in the future. The others come in pairs around a
    // limit, such as 59.9 and 60, or stand exactly on one.
    for (double age : {-10.0, 59.9, 60.0, 3599.0, 3600.0, 86400.0, 2591999.0, 2592000.0}) {
        const Timestamp date = now - std::chrono::duration<double>(age);
        row(QStringLiteral("age %1 s").arg(age, 0, 'f', 1),
            relative.string(date) + QStringLiteral("   |   ") + commits.string(date));
    }
    row(QStringLiteral("no date"), relative.string(std::nullopt));
    // 1536 is 1.5 * 1024 and 1500000 is 1.5 * 1000 * 1000, so the rows show which base the
    // formatter divides by.
    for (std::int64_t bytes : {0LL, 1LL, 999LL, 1536LL, 1500000LL, 1230000000LL}) {
        row(QStringLiteral("%1 bytes").arg(bytes), fileByteCount(bytes));
    }
    PersonNameComponents names;
    names.givenName = "Thomas";
    names.familyName = "Clark";
    row(QStringLiteral("given + family"), personNameOrEmail(names, std::string("tom@example.com")));
    row(QStringLiteral("no name"), personNameOrEmail(PersonNameComponents{}, std::string("tom@example.com")));
    row(QStringLiteral("medium date"), mediumDate(now));
    // The height comes from the layout's size hint, so this has to follow the last added row.
    page.resize(460, page.sizeHint().height());
    gallery.save(page, QStringLiteral("kit-formatters"));
}

const GalleryGroup kit("kit", [](Gallery& gallery) {
    cellTable(gallery);
    alert(gallery);
    formatters(gallery);
});

} // namespace
