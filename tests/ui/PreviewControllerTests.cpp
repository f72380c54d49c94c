/*
 * Drives a preview of a stored blob from the outside: a blob is put in the fake environment's
 * store or supplied by a stubbed fetch, a controller is made for it, and the test waits until
 * content or a caution shows. Tests that need the blob cached go through one helper, while those
 * that watch the fetch install their own stub first and hold it with a promise. Loading runs off
 * the test's thread, so expectations on late results poll the event loop. Text decoding, the image
 * type list and the animations are also tested directly, without a blob.
 */
#include "Store.h"
#include "cloud/Event.h"
#include "ui/PreviewAnimator.h"
#include "ui/PreviewContent.h"
#include "ui/PreviewImage.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/MediaPlayerFactory.h"
#include "ui/support/FileContent.h"
#include "ui/support/PreviewTestSupport.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <fstream>
#include <future>

namespace {

class PreviewTest : public ::testing::Test {
protected:
    // The name and URL given here are what later tests compare with: the fetch stub expects the
    // repository "demo", and the posted modification event carries the same URL.
    PreviewTest() {
        environment.state.selected = std::make_shared<Repository>("demo");
        environment.state.selected->url = "git://localhost/demo";
    }

    /// The preview of a cached blob once its content shows.
    std::unique_ptr<PreviewController> shown(const std::string& name, const QByteArray& bytes) {
        // The blob must be in the store before the preview is made, so that the preview finds it
        // there and needs no fetch.
        const Object blob = blobOf(bytes);
        environment.store->writeObject(blob);
        auto preview = makePreview(environment, name, blob);
        // An ASSERT cannot be used in a function that returns a value, so a timeout is recorded
        // under the blob's name and the caller still gets its preview.
        EXPECT_TRUE(waitForContent(*preview)) << name;
        return preview;
    }

    // The folder that holds one subfolder per preview. Tests reach it from a temporary file by
    // going up two levels, and nothing is created by asking for it.
    std::filesystem::path temporaryArea() const { return environment.store->root / "zzz"; }

    // A member of the fixture, so it outlives the previews held by local variables of a test body.
    FakeUIEnvironment environment;
};

bool showsCaution(const PreviewController& preview) { return preview.cautionImageView()->isVisible(); }

// Searches the whole widget tree and gives null when no text view was built, which the tests read
// as "not shown as text".
QPlainTextEdit* textView(const PreviewController& preview) { return preview.findChild<QPlainTextEdit*>(); }

} // namespace

TEST_F(PreviewTest, TheTitleIsTheFileNameAsPlainText) {
    auto preview = shown("<b>bold</b> & co.txt", "text");
    EXPECT_EQ(preview->titleField()->text(), "<b>bold</b> & co.txt");
    // The label returns the raw string from text() in either format, so this check is the one that
    // proves the markup is not rendered as bold.
    EXPECT_EQ(preview->titleField()->textFormat(), Qt::PlainText);
}

TEST_F(PreviewTest, ACachedBlobIsShownWithoutTheSpinnerEverStarting) {
    const Object blob = blobOf("hello\n");
    environment.store->writeObject(blob);
    bool fetched = false;
    // Must be installed before the preview is made. The stub takes arguments of any kind and
    // records the call without answering it.
    environment.state.fetch = [&](auto&&...) { fetched = true; };
    auto preview = makePreview(environment, "notes.txt", blob);
    QSignalSpy busy(preview.get(), &PreviewController::busyChanged);
    ASSERT_TRUE(waitForContent(*preview));
    EXPECT_EQ(busy.count(), 0);
    EXPECT_FALSE(fetched);
    ASSERT_NE(textView(*preview), nullptr);
    EXPECT_EQ(textView(*preview)->toPlainText(), "hello\n");
    EXPECT_TRUE(textView(*preview)->isReadOnly());
}

TEST_F(PreviewTest, AnUncachedBlobShowsTheSpinnerWhileItIsFetched) {
    const Object blob = blobOf("fetched text");
    // A gate for the fetch: it stays blocked until set_value(), so the state during loading can be
    // observed for as long as needed. The shared future can be copied into the lambda, which a
    // plain std::future could not.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Atomic because the stub sets it on another thread while the test polls it.
    std::atomic<bool> asked = false;
    environment.state.fetch = [&, released](const std::vector<std::string>& ids, const Repository& repository,
                                            const AppStateAccess::FetchCallback& callback) {
        EXPECT_EQ(ids, std::vector<std::string>{blob.id});
        EXPECT_EQ(repository.name, "demo");
        asked = true;
        released.wait();
        // The object goes into the store before the callback reports success with a null
        // exception, so it can be read as soon as the callback runs.
        environment.store->writeObject(blob);
        callback(blob.id, nullptr);
    };
    auto preview = makePreview(environment, "notes.txt", blob);
    QSignalSpy busy(preview.get(), &PreviewController::busyChanged);
    QTRY_VERIFY(asked);
    QTRY_VERIFY(preview->progressIndicator()->isVisible());
    // While the spinner shows, no text view exists yet; it is not merely hidden.
    EXPECT_EQ(textView(*preview), nullptr);
    release.set_value();
    ASSERT_TRUE(waitForContent(*preview));
    EXPECT_FALSE(preview->progressIndicator()->isVisible());
    // Exactly one change to busy and one back. The ASSERT protects the two index accesses below
    // it.
    ASSERT_EQ(busy.count(), 2);
    EXPECT_EQ(busy[0][0].toBool(), true);
    EXPECT_EQ(busy[1][0].toBool(), false);
    EXPECT_EQ(textView(*preview)->toPlainText(), "fetched text");
}

TEST_F(PreviewTest, ABlobThatCannotBeFetchedShowsTheCautionAfterTheSpinner) {
    const Object blob = blobOf("never here");
    environment.state.fetch = [](const std::vector<std::string>& ids, const Repository&,
                                 const AppStateAccess::FetchCallback& callback) {
        // The second argument carries the failure, where a null pointer means success. The blob is
        // not written to the store, so there is nothing to fall back on.
        callback(ids[0], std::make_exception_ptr(std::runtime_error("offline")));
    };
    auto preview = makePreview(environment, "notes.txt", blob);
    QSignalSpy busy(preview.get(), &PreviewController::busyChanged);
    ASSERT_TRUE(waitForContent(*preview));
    // The spinner is switched on and off again on failure too; a missing second signal would leave
    // it running beside the caution.
    EXPECT_EQ(busy.count(), 2);
    EXPECT_TRUE(showsCaution(*preview));
    EXPECT_FALSE(preview->progressIndicator()->isVisible());
}

TEST_F(PreviewTest, WhatEachKindOfContentShows) {
    // The two flags are the expected outcome, and the caution must show exactly when both are
    // false.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool image;
        bool text;
    };
    // A matching extension or signature is not enough: fake.jpg starts with JPEG bytes but does
    // not decode, so it gets the caution. Without a known type the bytes decide: README is valid
    // UTF-8 and shows as text, while the lone 0xE9 that ends latin1.txt is not, even with a .txt
    // name. An empty file still counts as text. An explicit length is given where a literal holds
    // a zero byte that would otherwise end it.
    const Case cases[] = {
        {"picture.png", pngBytes({40, 20}, Qt::blue), true, false},
        {"PICTURE.PNG", pngBytes({4, 4}, Qt::red), true, false},
        {"fake.png", "this is no image", false, false},
        {"fake.jpg", QByteArray("\xff\xd8\xff\xe0garbage", 12), false, false},
        {"paper.pdf", pdfBytes(), true, false},
        {"icon.svg",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)", true,
         false},
        {"photo.webp", "RIFF\x10\0\0\0WEBPnot really", false, false},
        {"broken.pdf", "%PDF-1.4 nothing more", false, false},
        {"notes.qqqz", "unknown extension, valid UTF-8 \xc3\xa9", false, true},
        {"README", "no extension", false, true},
        {"binary.qqqz", QByteArray("\xff\xfe\x00\x01", 4), false, false},
        {"latin1.txt", "caf\xe9", false, false},
        {"empty.txt", "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto preview = shown(c.name, c.bytes);
        // The image view may be missing or may hold a null pixmap; both count as no image.
        const bool showsImage = preview->imageView() && !preview->imageView()->pixmap().isNull();
        EXPECT_EQ(showsImage, c.image);
        EXPECT_EQ(textView(*preview) != nullptr, c.text);
        EXPECT_EQ(showsCaution(*preview), !c.image && !c.text);
    }
}

TEST_F(PreviewTest, APdfShowsItsFirstPageOnPaper) {
    auto preview = shown("paper.pdf", pdfBytes());
    auto* image = preview->imageView();
    ASSERT_NE(image, nullptr);
    const QImage page = image->pixmap().toImage();
    ASSERT_FALSE(page.isNull());
    // A6 is taller than wide; the square in its corner is red, the rest of the page white.
    EXPECT_GT(page.height(), page.width());
    // Sampled three pixels in from the right edge at half height, far from the red square, so it
    // shows that the page is painted on white instead of being left transparent.
    EXPECT_EQ(page.pixelColor(page.width() - 3, page.height() / 2), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(3, 3).red(), 200);
}

TEST_F(PreviewTest, LongTextIsCutOnTheWorkerWithANote) {
    // Lines of 80 bytes are added until the size is at least 1000 bytes over the limit, so the
    // excess is between 1000 and 1079 bytes. That is too little to change the rounded size, which
    // is why the note below gives 4.2 MB twice.
    QByteArray bytes;
    while (std::size_t(bytes.size()) < previewTextLimit + 1000) bytes += QByteArray(79, 'x') + '\n';
    auto preview = shown("huge.log", bytes);
    ASSERT_NE(textView(*preview), nullptr);
    // The content is ASCII, so the cut falls exactly at the limit and need not move back to the
    // start of a character.
    EXPECT_EQ(textView(*preview)->toPlainText(), QString::fromLatin1(bytes.first(qsizetype(previewTextLimit))));
    auto* note = preview->findChild<QLabel*>("cutNotice");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "Only the first 4.2 MB of this 4.2 MB file are shown.");

    auto small = shown("small.log", "short");
    EXPECT_EQ(small->findChild<QLabel*>("cutNotice"), nullptr);
}

TEST(PreviewText, TextIsCutAtACharactersStartAndInvalidUTF8IsRefused) {
    const std::string accents = "\xc3\xa9\xc3\xa9\xc3\xa9"; // three two-byte characters
    // The view does not own its bytes. A temporary string passed here lives until the end of the
    // full expression, which is long enough for a decode call in the same statement.
    const auto bytes = [](const std::string& text) {
        return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    struct Case {
        std::size_t limit;
        QString text;
        std::size_t shown;
    };
    // The cut moves back to the start of a character. With limit 5 it would fall inside the third
    // é, which takes bytes 4 and 5, so 4 bytes and two characters remain. Limit 1 leaves nothing,
    // yet this is still a successful decode with empty text. A limit beyond the end shows all 6
    // bytes and is no cut.
    const Case cases[] = {{6, "ééé", 6}, {5, "éé", 4}, {4, "éé", 4}, {1, "", 0}, {100, "ééé", 6}};
    for (const Case& c : cases) {
        const auto decoded = decodePreviewText(bytes(accents), c.limit);
        ASSERT_TRUE(decoded) << c.limit;
        EXPECT_EQ(decoded->text, c.text) << c.limit;
        EXPECT_EQ(decoded->shownBytes, c.shown) << c.limit;
        EXPECT_EQ(decoded->totalBytes, 6u);
        EXPECT_EQ(decoded->isCut(), c.shown < 6) << c.limit;
    }
    // A line of a megabyte comes in pieces; short lines and pairs of surrogates stay whole.
    std::string longLine(std::size_t(longestPreviewLine) - 1, 'a');
    // The emoji takes two UTF-16 units and starts one unit before the longest length, so a break
    // at exactly that length would split the pair. The run of b that follows is exactly one full
    // piece and must not gain an empty line after it.
    longLine += "\xf0\x9f\x98\x80" + std::string(std::size_t(longestPreviewLine), 'b') + "\nshort\n";
    const auto pieces = decodePreviewText(bytes(longLine));
    ASSERT_TRUE(pieces);
    const QStringList lines = pieces->text.split(u'\n');
    // The two pieces of the long line, "short", and the empty string after the final newline.
    ASSERT_EQ(lines.size(), 4);
    // One unit over the longest length, because the piece is extended to keep the surrogate pair
    // together.
    EXPECT_EQ(lines[0].size(), longestPreviewLine + 1);
    EXPECT_TRUE(lines[0].endsWith(QString::fromUtf8("\xf0\x9f\x98\x80")));
    EXPECT_EQ(lines[1], QString(longestPreviewLine, u'b'));
    EXPECT_EQ(lines[2], "short");
    // Counts bytes of the input, so the line break inserted between the pieces is not included.
    EXPECT_EQ(pieces->shownBytes, longLine.size());

    // Invalid anywhere, even past the cut, is no text.
    EXPECT_FALSE(decodePreviewText(bytes("fine" + std::string("\xc3")), 2));
    EXPECT_FALSE(decodePreviewText(bytes("\xed\xa0\x80"))); // a surrogate
}

TEST_F(PreviewTest, AMovieIsWrittenToAFileOfItsOwnAndPlayed) {
    auto preview = shown("clip.mp4", "movie bytes");
    const auto files = preview->temporaryFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "clip.mp4");
    // The file lies in a folder of its own inside the temporary area, which lets it keep the plain
    // name "clip.mp4".
    EXPECT_EQ(files[0].parent_path().parent_path(), temporaryArea());
    EXPECT_EQ(fileContent(files[0]), "movie bytes");
    ASSERT_EQ(environment.mediaPlayers.played->size(), 1u);
    EXPECT_EQ(environment.mediaPlayers.played->front(), QUrl::fromLocalFile(QString::fromStdString(files[0].string())));
    EXPECT_FALSE(showsCaution(*preview));

    // Sound plays the same way; a type the players lack is no movie.
    auto sound = shown("tone.wav", "RIFF");
    // The list of played URLs belongs to the environment and adds up over the previews: the sound
    // makes it 2, and the mp3 must leave it at 2.
    EXPECT_EQ(environment.mediaPlayers.played->size(), 2u);
    auto unplayable = shown("song.mp3", QByteArray("\xff\xfb\x90\x00", 4));
    EXPECT_EQ(environment.mediaPlayers.played->size(), 2u);
    EXPECT_TRUE(unplayable->temporaryFiles().empty());
    EXPECT_TRUE(showsCaution(*unplayable));
}

// Joined unchanged to the preview's own folder, "../../x.mp4" would climb out of that folder and
// out of the temporary area and land in the store's root. Joined to the temporary area itself, it
// would land one level above the root. The last two checks look in both places, and the loop
// expects just the final path component to be used as the file name.
TEST_F(PreviewTest, HostileNamesWriteOnlyInsideThePreviewsOwnFolder) {
    for (const std::string name : {"../../x.mp4", "a/b.mp4", "../../../../tmp/owned.mp4"}) {
        SCOPED_TRACE(name);
        auto preview = shown(name, "payload");
        const auto files = preview->temporaryFiles();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].parent_path().parent_path(), temporaryArea());
        EXPECT_EQ(files[0].filename(), std::filesystem::path(name).filename());
        EXPECT_EQ(fileContent(files[0]), "payload");
        EXPECT_FALSE(showsCaution(*preview));
    }
    EXPECT_FALSE(std::filesystem::exists(environment.store->root.parent_path() / "x.mp4"));
    EXPECT_FALSE(std::filesystem::exists(environment.store->root / "x.mp4"));
}

TEST_F(PreviewTest, AFailureOnTheWorkerShowsTheCautionInsteadOfEndingTheProcess) {
    // The temporary area cannot be made: a file stands where its folder goes.
    std::filesystem::create_directories(environment.store->root);
    // The stream is a temporary and closes at the end of this statement, so the file is on disk
    // before the preview starts. No folder can then be created under that path.
    std::ofstream(temporaryArea()) << "in the way";
    auto preview = shown("clip.mp4", "movie bytes");
    EXPECT_TRUE(showsCaution(*preview));
    EXPECT_TRUE(environment.mediaPlayers.played->empty());
}

TEST_F(PreviewTest, TwoPreviewsOfTheSameBlobHaveTwoFilesAndClosingOneKeepsTheOther) {
    auto first = shown("clip.mov", "same bytes");
    auto second = shown("clip.mov", "same bytes");
    ASSERT_EQ(first->temporaryFiles().size(), 1u);
    ASSERT_EQ(second->temporaryFiles().size(), 1u);
    // The paths are copied now, because the first preview is gone by the time they are checked.
    const auto firstFile = first->temporaryFiles()[0];
    const auto secondFile = second->temporaryFiles()[0];
    EXPECT_NE(firstFile, secondFile);
    EXPECT_EQ(firstFile.filename(), secondFile.filename());

    // Closing destroys the preview, so the unique_ptr has to give it up or it would be deleted
    // twice. The QPointer turns null on destruction, which is what the next wait looks for.
    QPointer<PreviewController> closing(first.release());
    closing->closeButton()->click();
    QTRY_VERIFY(!closing);
    EXPECT_FALSE(std::filesystem::exists(firstFile));
    // The preview's folder must go together with its file, or empty folders would pile up in the
    // temporary area.
    EXPECT_FALSE(std::filesystem::exists(firstFile.parent_path()));
    EXPECT_EQ(fileContent(secondFile), "same bytes");
}

TEST_F(PreviewTest, SelectingARepositoryDismissesThePreview) {
    QPointer<PreviewController> preview(shown("a.txt", "a").release());
    EXPECT_EQ(environment.state.liveDelegates().size(), 1u);
    environment.state.post(Event::RepositoryModified{"git://localhost/demo"});
    // That nothing happens cannot be polled for, so the event loop gets a short time in which a
    // wrong dismissal would show.
    QTest::qWait(20);
    ASSERT_TRUE(preview);
    EXPECT_FALSE(preview->isDismissed());
    // Selecting no repository at all counts as a change of selection and dismisses the preview as
    // well.
    environment.state.post(Event::RepositorySelected{std::nullopt});
    QTRY_VERIFY(!preview);
}

TEST_F(PreviewTest, APreviewClosedDuringItsFetchFinishesOffScreenAndShowsNothing) {
    const Object blob = blobOf("late movie");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> asked = false;
    environment.state.fetch = [&, released](const std::vector<std::string>&, const Repository&,
                                            const AppStateAccess::FetchCallback& callback) {
        asked = true;
        released.wait();
        environment.store->writeObject(blob);
        callback(blob.id, nullptr);
    };
    QPointer<PreviewController> preview(makePreview(environment, "late.mp4", blob).release());
    // A weak pointer watches the temporary files without keeping them alive, so its expiry shows
    // when the last owner has let go.
    const std::weak_ptr<const PreviewFiles> files = preview->temporaryFileOwner();
    QTRY_VERIFY(asked);
    preview->dismiss();
    QTRY_VERIFY(!preview);
    // The controller is destroyed while the job is still blocked in the fetch. The files must
    // outlive it, because the job can still write there once the blob arrives.
    ASSERT_FALSE(files.expired()) << "the job still holds what it uses";

    release.set_value();
    // The job was the last owner. Waiting here also lets it finish before the locals that the stub
    // refers to go out of scope.
    QTRY_VERIFY(files.expired());
    QTest::qWait(20);
    EXPECT_TRUE(environment.mediaPlayers.played->empty());
    EXPECT_TRUE(!std::filesystem::exists(temporaryArea()) || std::filesystem::is_empty(temporaryArea()));
}

TEST(AnimationGroup, TheStopActionRunsOnceFinishedOrNot) {
    // One pass lets the animation run out and the other stops it by hand; both must run the action
    // exactly once.
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early);
        QWidget target;
        int stops = 0;
        auto* group = new AnimationGroup(
            {new QPropertyAnimation(&target, "windowOpacity")}, PreviewAnimator::presentationDuration, [&] { ++stops; },
            &target);
        group->start();
        if (early) group->stop();
        QTRY_COMPARE(int(group->state()), int(QAbstractAnimation::Stopped));
        EXPECT_EQ(stops, 1);
        // The action is used up by the first stop, so a second run leaves the count at 1. The
        // group must therefore still exist after it has stopped; here the target widget owns it.
        group->start();
        group->stop();
        EXPECT_EQ(stops, 1);
    }
}

TEST(AnimationGroup, IsOneTenthOfASecondOfEaseIn) {
    QWidget target;
    AnimationGroup group({new QPropertyAnimation(&target, "windowOpacity")}, PreviewAnimator::presentationDuration);
    EXPECT_EQ(group.duration(), 100);
    const auto* animation = qobject_cast<QPropertyAnimation*>(group.animationAt(0));
    ASSERT_NE(animation, nullptr);
    // An ease-in curve starts slowly and is below one half at half time, where a linear curve
    // would give exactly 0.5.
    EXPECT_LT(animation->easingCurve().valueForProgress(0.5), 0.5);
    EXPECT_DOUBLE_EQ(animation->easingCurve().valueForProgress(1.0), 1.0);
}

TEST_F(PreviewTest, PresentingGrowsThePreviewFromTheMiddleToCoverTheView) {
    QWidget browser;
    browser.resize(600, 400);
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    auto* preview = new PreviewController(environment.context());
    // Presenting makes the browser the parent, and so the owner, of the preview, which is why the
    // raw pointer is not deleted here.
    sharedPreviewAnimator().present(*preview, browser);
    EXPECT_EQ(preview->parentWidget(), &browser);
    // Checked before the event loop runs again, so this sees the small starting size of the
    // animation.
    EXPECT_LT(preview->width(), 600);
    EXPECT_NE(preview->graphicsEffect(), nullptr);
    QTRY_COMPARE(preview->geometry(), browser.rect());
    // The effect belongs to the animation and is taken off at its end.
    QTRY_COMPARE(preview->graphicsEffect(), nullptr);
    browser.resize(700, 500);
    // Checked without waiting: once presented, the preview follows a resize of its parent
    // immediately.
    EXPECT_EQ(preview->geometry(), browser.rect());
}

TEST(PreviewImageTypes, QtsReadersAndPdfButNoTextOrMovies) {
    const auto types = previewImageTypes();
    for (const char* type : {"public.png", "public.jpeg", "com.compuserve.gif", "public.svg-image", "public.tiff",
                             "org.webmproject.webp", "com.adobe.pdf"}) {
        EXPECT_TRUE(types.contains(type)) << type;
    }
    for (const char* type : {"public.plain-text", "public.mpeg-4", "public.data"})
        EXPECT_FALSE(types.contains(type)) << type;
}

TEST_F(PreviewTest, AMovieThePlayerCannotPlayShowsTheCaution) {
    // Set before the preview is made, because the player is created and started while its content
    // loads.
    environment.mediaPlayers.fails = true;
    auto preview = shown("broken.mov", "no movie at all");
    EXPECT_EQ(environment.mediaPlayers.played->size(), 1u);
    EXPECT_TRUE(showsCaution(*preview));
    // The player view was built and stays in the tree, but it has to be hidden so that it does not
    // stand beside the caution.
    EXPECT_EQ(preview->contentView()->findChild<MediaPlayerView*>()->isVisible(), false);
}
