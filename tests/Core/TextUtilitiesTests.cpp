/*
 * Exercises the small text helpers: quoting by locale, strict decoding of bytes, dropping
 * duplicates, reading numbers out of byte views, and finding the type identifier for a file name.
 * Most tests walk a table of inputs and expected texts. The file type tests hand the table a
 * lookup that counts its calls, because the count is what shows whether an answer was remembered.
 * One test changes the locale of the whole process, and the last one calls the shared lookup from
 * eight threads at once.
 */
#include "Core/TextError.h"
#include "Core/TextUtilities.h"
#include "platform/uti/UTI.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <thread>

TEST(Quoted, LocalesGiveTheirLanguagesDelimiters) {
    struct Case {
        std::string locale;
        std::string expected;
    };
    // The territory can matter, not just the language: de_CH differs from de_DE, pt_PT from pt_BR
    // and zh_TW from zh_CN. Suffixes such as ".UTF-8" and "@euro" do not get in the way. C, POSIX,
    // an unknown language and an empty name end in plain apostrophes.
    const std::vector<Case> cases = {
        {"en_US.UTF-8", "“main”"},
        {"en_GB", "“main”"},
        {"de_DE.UTF-8", "„main“"},
        {"de_CH.UTF-8", "«main»"},
        {"fr_FR.UTF-8@euro", "«main»"},
        {"ja_JP.UTF-8", "「main」"},
        {"zh_CN.UTF-8", "“main”"},
        {"zh_TW.UTF-8", "「main」"},
        {"pt_BR.UTF-8", "“main”"},
        {"pt_PT.UTF-8", "«main»"},
        {"pl_PL.UTF-8", "„main”"},
        {"sv_SE.UTF-8", "”main”"},
        {"ru_RU.UTF-8", "«main»"},
        {"C", "'main'"},
        {"POSIX", "'main'"},
        {"C.UTF-8", "'main'"},
        {"xx_YY.UTF-8", "'main'"},
        {"", "'main'"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.locale);
        EXPECT_EQ(quoted("main", quotationDelimiters(item.locale)), item.expected);
    }
}

// The two sides fall back independently, so a pair with one delimiter gives a mixed result such as
// «repo'. Empty text still gets both marks.
TEST(Quoted, EachMissingDelimiterIsAnApostrophe) {
    EXPECT_EQ(quoted("repo", QuotationDelimiters{}), "'repo'");
    EXPECT_EQ(quoted("repo", QuotationDelimiters{"«", std::nullopt}), "«repo'");
    EXPECT_EQ(quoted("repo", QuotationDelimiters{std::nullopt, "»"}), "'repo»");
    EXPECT_EQ(quoted("", QuotationDelimiters{}), "''");
}

TEST(Quoted, ProcessLocaleCGivesApostrophes) {
    // With one argument, quoted follows the locale of the process, so it has to be set first. A
    // failure here would make the next check meaningless, hence the assertion.
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(quoted("a@b.example"), "'a@b.example'");
    // setlocale returns null when the system does not have the locale. The check is then passed
    // over instead of failing.
    if (std::setlocale(LC_ALL, "C.UTF-8")) {
        EXPECT_EQ(quoted("x"), "'x'");
    }
}

TEST(DecodeText, ValidBytesGiveTheirText) {
    EXPECT_EQ(decodeText({}, TextEncoding::utf8), "");
    EXPECT_EQ(decodeText(byteView("0032want"), TextEncoding::ascii), "0032want");
    // The length 8 counts the zero byte after the seven characters of "blob 12". Without it the
    // literal would be read only up to that zero, and the test would not show that zero bytes
    // survive decoding.
    EXPECT_EQ(decodeText(byteView(std::string_view("blob 12\0", 8)), TextEncoding::utf8), std::string("blob 12\0", 8));
    EXPECT_EQ(decodeText(byteView("Grüße 日本 😀"), TextEncoding::utf8), "Grüße 日本 😀");
}

TEST(DecodeText, InvalidBytesNameTheEncoding) {
    struct Case {
        std::string name;
        Bytes bytes;
        TextEncoding encoding;
        std::string expected;
    };
    // The UTF-8 rows hold sequences that a lax decoder would let through: C0 AF and E0 80 AF both
    // spell "/" in too many bytes, ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would
    // be U+110000. E6 97 are two bytes of a three-byte character. In ASCII a byte such as B0 fails
    // because its top bit is set.
    const std::vector<Case> cases = {
        {"byte order mark of UTF-16", {0xFF, 0xFE}, TextEncoding::utf8, "Unicode (UTF-8) encoding error"},
        {"lone continuation byte", {'a', 0x80}, TextEncoding::utf8, "Unicode (UTF-8) encoding error"},
        {"overlong slash", {0xC0, 0xAF}, TextEncoding::utf8, "Unicode (UTF-8) encoding error"},
        {"overlong three bytes", {0xE0, 0x80, 0xAF}, TextEncoding::utf8, "Unicode (UTF-8) encoding error"},
        {"surrogate", {0xED, 0xA0, 0x80}, TextEncoding::utf8, "Unicode (UTF-8) encoding error"},
        {"beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, TextEncoding::utf8, "Unicode (UTF-8) encoding error"},
        {"cut short", {'o', 'k', 0xE6, 0x97}, TextEncoding::utf8, "Unicode (UTF-8) encoding error"},
        {"eighth bit in ASCII", {'0', '0', 0xB0, '4'}, TextEncoding::ascii, "Western (ASCII) encoding error"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        auto error = thrown<TextError>([&] { decodeText(item.bytes, item.encoding); });
        // An empty result means nothing was thrown. It is recorded as a failure without leaving
        // the loop, so the remaining rows still run.
        if (!error) {
            ADD_FAILURE() << "no error";
        } else {
            EXPECT_EQ(std::string(error->what()), item.expected);
        }
    }
}

TEST(Uniqued, KeepsFirstOccurrencesInOrder) {
    EXPECT_EQ(uniqued({"a", "b", "a", "c", "b"}), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(uniqued({}), std::vector<std::string>{});
    EXPECT_EQ(uniqued({"x", "x", "x"}), std::vector<std::string>{"x"});
    // Comparison is by exact text: "B" and "b" are different, and the empty string is a value like
    // the others.
    EXPECT_EQ(uniqued({"B", "b", ""}), (std::vector<std::string>{"B", "b", ""}));
}

TEST(NumberReaders, ReadInMachineOrderFromTheViewsStart) {
    const Bytes bytes = {0xAA, 0x01, 0x02, 0x03, 0x04, 0xBB};
    // Offsets count from the start of the view, so offset 0 of the shifted view and offset 1 of
    // the whole buffer read the same bytes. 01 02 03 04 gives 0x04030201, lowest byte first, which
    // is the order of a little-endian machine. The reads also start at addresses that need not be
    // aligned for a 32-bit number.
    EXPECT_EQ(uint32(ByteView(bytes).subspan(1), 0), 0x04030201u);
    EXPECT_EQ(uint32(bytes, 1), 0x04030201u);
    EXPECT_EQ(uint32(bytes, 2), 0xBB040302u);
    EXPECT_EQ(uint8(bytes, 5), 0xBB);
    EXPECT_EQ(uint8(ByteView(bytes).subspan(4), 1), 0xBB);
}

TEST(NumberReaders, ReadsPastTheEndAreRefused) {
    const Bytes bytes = {1, 2, 3, 4};
    EXPECT_THROW(uint32(bytes, 1), std::out_of_range);
    // The fourth byte exists in the buffer but lies outside the view, and the view is what sets
    // the limit.
    EXPECT_THROW(uint32(ByteView(bytes).first(3), 0), std::out_of_range);
    // Adding 4 to this offset wraps round to 2, which would look like a valid end within 4 bytes.
    // The bounds check must therefore not rely on a plain offset + 4.
    EXPECT_THROW(uint32(bytes, static_cast<std::size_t>(-2)), std::out_of_range);
    EXPECT_THROW(uint8(bytes, 4), std::out_of_range);
    EXPECT_THROW(uint8({}, 0), std::out_of_range);
}

namespace {

// The real type lookup, counting how often the table asks it.
struct CountedLookup {
    // Held by shared pointer so that copies of the lookup count into the same number, and the test
    // can read it from its own object. It also lets the const call operator increment it.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::optional<std::string> operator()(std::string_view extension) const {
        ++*calls;
        return uti::preferredIdentifierForFilenameExtension(extension);
    }
};

} // namespace

TEST(FileTypeTable, FollowsTheExtensionRules) {
    CountedLookup lookup;
    FileTypeTable table(lookup);
    struct Case {
        std::string name;
        std::string expected;
    };
    // Only the part after the last dot counts, so archive.tar.gz is looked up as gz. No dot, or
    // nothing after it, gives public.data, while an extension nobody knows gives
    // public.plain-text.
    const std::vector<Case> cases = {
        {"Makefile", "public.data"},
        {"name-ending-in-dot.", "public.data"},
        {"icon.png", "public.png"},
        {"archive.tar.gz", "org.gnu.gnu-zip-archive"},
        {"notes.unknownext", "public.plain-text"},
        {"main.swift", "public.swift-source"},
        {"doc.pdf", "com.adobe.pdf"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(table.identifier(item.name), item.expected);
    }
    // The five are png, gz, unknownext, swift and pdf.
    EXPECT_EQ(lookup.calls->load(), 5); // names without extension come from the first entry
}

TEST(FileTypeTable, AsksOncePerExtensionAndKeepsCaseApart) {
    CountedLookup lookup;
    FileTypeTable table(lookup);
    EXPECT_EQ(table.identifier("a.png"), "public.png");
    EXPECT_EQ(table.identifier("other/b.png"), "public.png");
    EXPECT_EQ(lookup.calls->load(), 1);
    // PNG is a separate key from png: the result is equal but costs a second call. The repeat two
    // lines further on costs none.
    EXPECT_EQ(table.identifier("C.PNG"), "public.png");
    EXPECT_EQ(lookup.calls->load(), 2);
    EXPECT_EQ(table.identifier("C.PNG"), "public.png");
    EXPECT_EQ(lookup.calls->load(), 2);
}

TEST(FileTypeTable, NoAnswerGivesGenericData) {
    // This lookup knows nothing, not even png. No answer at all leads to public.data, not to the
    // plain text given for an unknown extension.
    FileTypeTable table([](std::string_view) { return std::optional<std::string>(); });
    EXPECT_EQ(table.identifier("x.png"), "public.data");
}

TEST(UtiForFileName, IsSafeAcrossThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    const std::vector<std::pair<std::string, std::string>> names = {{"a.jpg", "public.jpeg"},
                                                                    {"b.mov", "com.apple.quicktime-movie"},
                                                                    {"c.zzz", "public.plain-text"},
                                                                    {"README", "public.data"},
                                                                    {"d.cpp", "public.c-plus-plus-source"}};
    for (int t = 0; t < 8; ++t) {
        // The threads capture the locals by reference, so they must be joined before the test
        // returns. The names are only read, and the counter is atomic.
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // All threads walk the names in the same order, which makes it likely that several
                // ask for a new extension at the same moment. Each thread meets each of the five
                // names 40 times.
                const auto& [name, expected] = names[i % names.size()];
                if (utiForFileName(name) == expected) ++right;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(right.load(), 8 * 200);
}
