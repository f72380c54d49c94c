// The files tab: the root of a repository, a sub-directory with its path, rows still loading,
// and previews of an image, a text, a PDF and a file that cannot be shown.

#include "Gallery.h"

#include "ui/FileBrowser.h"
#include "ui/PreviewController.h"
#include "ui/Scenes.h"
#include "ui/kit/KeyDownTableView.h"
#include "ui/testing/FakeUIEnvironment.h"
#include "ui/testing/RepositoryFixture.h"
#include "ui/testing/SampleFiles.h"

#include <QApplication>
#include <QLinearGradient>

#include <stdexcept>

namespace {

constexpr QSize browserSize(640, 420);

std::string pictureBytes() {
    QImage image(480, 320, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 320);
    sky.setColorAt(0, QColor(90, 150, 220));
    sky.setColorAt(1, QColor(200, 225, 245));
    // A new QImage has undefined pixels, so the sky has to cover the whole area before the rest is
    // drawn on it. Its gradient runs over the full height of 320.
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(245, 200, 60));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(360, 90), 40, 40);
    painter.setBrush(QColor(60, 140, 80));
    painter.drawPolygon(QPolygon({QPoint(0, 320), QPoint(140, 150), QPoint(300, 320)}));
    painter.setBrush(QColor(40, 110, 60));
    // Drawn last, so it covers the first triangle where the two overlap, between x = 180 and 300.
    painter.drawPolygon(QPolygon({QPoint(180, 320), QPoint(340, 170), QPoint(480, 320)}));
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

const char* const sourceText = R"(#include "App.h"

#include <cstdio>

// Prints a greeting for each name given.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) std::printf("Hello, %s!\n", argv[i]);
    return 0;
}
)";

/// Directories with long names, deep enough for the path to run out of room.
const std::vector<std::string> deepPath{"archive", "quarterly-reports-and-minutes",
                                        "meetings-of-the-steering-committee", "drafts-not-yet-approved", "final"};

// Builds from the innermost directory outwards: `minutes.txt` goes into `final`, that into
// `drafts-not-yet-approved`, and so on up to `archive`, which is returned. Walking deepPath
// backwards here lets the gallery open the same names in forward order.
FixtureEntry deepDirectory() {
    FixtureEntry entry = fixtureFile("minutes.txt", "Present: everyone.\n");
    for (auto name = deepPath.rbegin(); name != deepPath.rend(); ++name) entry = fixtureDirectory(*name, {entry});
    return entry;
}

// Each call builds all contents in memory, about 50 MB for `release.zip` and `intro.mov` together,
// and every Screen calls it. The bytes of `tool.bin` are split over two literals because the E
// after \x7f would otherwise be read as another hex digit; the length of 6 counts the bytes.
std::vector<FixtureEntry> demoTree() {
    return {
        fixtureDirectory(
            "Sources",
            {fixtureDirectory("App", {fixtureFile("main.cpp", sourceText), fixtureFile("App.h", "#pragma once\n"),
                                      fixtureDirectory("Resources", {fixtureFile("strings.json", "{}")})}),
             fixtureFile("Module.swift", "struct Module {}\n")}),
        fixtureDirectory("Tests", {fixtureFile("AppTests.cpp", "// tests\n")}),
        fixtureDirectory("docs", {fixtureFile("guide.md", "# Guide\n"),
                                  fixtureFile("manual.pdf", pdfBytes().toStdString()), deepDirectory()}),
        fixtureFile("README.md", "# Demo\n\nA repository to browse.\n"),
        fixtureFile("LICENSE", std::string(1070, 'L')),
        fixtureFile("logo.png", pictureBytes()),
        fixtureFile("release.zip", std::string(2'400'000, 'z')),
        fixtureFile("intro.mov", std::string(48'000'000, 'm')),
        fixtureFile("<b>odd</b> & name.txt", "plain text\n"),
        fixtureFile("tool.bin", std::string("\x7f"
                                            "ELF\xff\xfe",
                                            6)),
    };
}

/// A browser over its own repository in its own cache, so each screen starts fresh.
struct Screen {
    explicit Screen(bool cacheRoot = true) : fixture(*environment.store, "demo") {
        registerScenes(environment.scenes);
        if (!cacheRoot) fixture.outlineOnly = {""};
        fixture.commit(demoTree());
        // The selection is in place before the browser is made, so there is a repository to show
        // from the start.
        environment.state.selected = fixture.repository;
        browser = std::make_unique<FileBrowser>(environment.context());
        browser->resize(browserSize);
    }

    // The position among the presenter's items serves as the table row, so the two have to keep
    // the same order. A missing name throws, which ends the screen instead of saving a picture of
    // the wrong directory.
    int row(const std::string& name) const {
        const auto& items = browser->presenter().items();
        for (std::size_t at = 0; at < items.size(); ++at) {
            if (items[at].name == name) return int(at);
        }
        throw std::runtime_error("no row " + name);
    }
    // Looks the name up in the directory shown now. A path is opened by one call per level without
    // pumping events between them, so the new items have to be listed by the time the double click
    // returns.
    void open(const std::string& name) { browser->rowDoubleClicked(*browser->tableView(), row(name)); }

    /// Shows the preview of the row's file as Space does, once its content is there.
    void preview(Gallery& gallery, const std::string& name) {
        browser->show();
        waitFor([&] { return browser->isVisible(); }, 1000);
        browser->tableView()->selectRow(row(name));
        browser->togglePreview();
        PreviewController* shown = browser->previewController();
        if (!shown) throw std::runtime_error("no preview of " + name);
        bool loaded = false;
        // The controller is fetched only after togglePreview(), so the connection cannot be made
        // earlier. Content shown before this line would go unnoticed, and the wait below would
        // throw after 10 seconds.
        QObject::connect(shown, &PreviewController::contentShown, shown, [&loaded] { loaded = true; });
        if (!waitFor([&] { return loaded; }, 10000)) throw std::runtime_error("preview of " + name + " did not load");
        // The presentation's tenth of a second.
        waitFor([] { return false; }, 250);
    }

    // Declared first because members are made in this order and the fixture takes the
    // environment's store. Destruction runs backwards: the browser goes first, while what it uses
    // is still there.
    FakeUIEnvironment environment;
    RepositoryFixture fixture;
    std::unique_ptr<FileBrowser> browser;
};

// The blocks destroy one Screen before the next is made, so no selection or open preview carries
// over into another block's picture.
const GalleryGroup files("files", [](Gallery& gallery) {
    {
        Screen screen;
        gallery.save(*screen.browser, "files-root");
        screen.browser->tableView()->selectRow(screen.row("README.md"));
        gallery.save(*screen.browser, "files-root-selected");
    }
    {
        Screen screen;
        screen.open("Sources");
        screen.open("App");
        gallery.save(*screen.browser, "files-subdirectory");
    }
    {
        Screen screen;
        screen.open("docs");
        for (const auto& name : deepPath) screen.open(name);
        gallery.save(*screen.browser, "files-deep-path");
    }
    {
        Screen screen(false);
        gallery.save(*screen.browser, "files-placeholders");
    }
    const std::pair<const char*, const char*> previews[] = {
        {"logo.png", "preview-image"}, {"README.md", "preview-text"}, {"tool.bin", "preview-caution"}};
    // These three files lie in the root, so no directory is opened first, unlike for the previews
    // below.
    for (const auto& [name, picture] : previews) {
        Screen screen;
        screen.preview(gallery, name);
        gallery.save(*screen.browser, picture);
    }
    {
        Screen screen;
        screen.open("docs");
        screen.preview(gallery, "manual.pdf");
        gallery.save(*screen.browser, "preview-pdf");
    }
    {
        Screen screen;
        screen.open("Sources");
        screen.open("App");
        screen.preview(gallery, "main.cpp");
        gallery.save(*screen.browser, "preview-code");
    }
});

} // namespace
