// SPDX-License-Identifier: MIT
// The message boxes, the file choosers and the picture view, each on its own: boxes and
// choosers are shown modal and answered by a ModalDriver.
#include <cerrno>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QtTest/QTest>
#include <new>
#include <stdexcept>

#include "ModalDriver.h"
#include "image/Picture.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"
#include "ui/Application.h"
#include "ui/FileChooser.h"
#include "ui/QtReportSink.h"
#include "ui/StatusTexts.h"
#include "workflow/ConvertSettings.h"

namespace pixelbay {
namespace {

using test::ModalDriver;
using test::ScratchDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(QtReportSinkTest, WarningsQuestionsAndLibraryMessages) {
    QtReportSink sink;
    ScopedReportSink scope(sink);
    const struct {
        const char* name;
        QMessageBox::StandardButton press;
        Answer answer;
    } Questions[] = {
        // clang-format off
        {"yes", QMessageBox::Yes, Answer::Yes},
        {"no", QMessageBox::No, Answer::No},
        {"cancel", QMessageBox::Cancel, Answer::Cancel},
        // clang-format on
    };
    for (const auto& q : Questions) {
        SCOPED_TRACE(q.name);
        ModalDriver driver;
        driver.AnswerMessage(q.press);
        EXPECT_EQ(Reporter{}.Ask("Replace %s?", Arg("a.bmp")), q.answer);
        ASSERT_EQ(driver.boxes.size(), 1u);
        EXPECT_EQ(driver.boxes[0].title, "Pixelbay");
        EXPECT_EQ(driver.boxes[0].text, "Replace a.bmp?");
        EXPECT_EQ(driver.boxes[0].icon, QMessageBox::Warning);
        EXPECT_THAT(driver.failures, IsEmpty());
    }

    ModalDriver driver;
    driver.AnswerMessage();
    driver.AnswerMessage();
    Reporter{}.Report("first line\rsecond <b>line</b>");
    Reporter{}.LibraryMessage("Not a JPEG file: starts with 0x42 0x4d");
    ASSERT_EQ(driver.boxes.size(), 2u);
    EXPECT_EQ(driver.boxes[0].title, "Pixelbay");
    EXPECT_EQ(driver.boxes[0].text, "first line\nsecond <b>line</b>");
    EXPECT_EQ(driver.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(driver.boxes[1].title, "JPEG Library Error");
    EXPECT_EQ(driver.boxes[1].text, "Not a JPEG file: starts with 0x42 0x4d");
    EXPECT_EQ(driver.boxes[1].icon, QMessageBox::Critical);
    EXPECT_THAT(driver.failures, IsEmpty());
}

// What Save As offers when nothing was converted: the pictures, then the firmware files.
QStringList SaveTypes() {
    return {"Jpeg Files (*.jpg)",  "Bmp Files (*.bmp)",         "All Files (*.*)",
            "C Header (*.h)",      "X11 Bitmap (*.xbm)",        "Raw Framebuffer (*.raw)",
            "LVGL Image, C (*.c)", "LVGL Image, binary (*.bin)"};
}

TEST(FileChooserTest, FilterListsAndDefaultSuffix) {
    EXPECT_THAT(FilterLabels(FileKind::None),
                ElementsAre("Jpeg Files (*.jpg)", "Bmp Files (*.bmp)", "All Files (*.*)"));
    EXPECT_THAT(FilterLabels(FileKind::Jpeg), ElementsAre("Jpeg Files (*.jpg)", "All Files (*.*)"));
    EXPECT_THAT(FilterLabels(FileKind::Bmp), ElementsAre("Bmp Files (*.bmp)", "All Files (*.*)"));
    // Save As with nothing converted adds the firmware files, after the Open list's entries.
    EXPECT_EQ(FilterLabels(FileKind::None, true), SaveTypes());
    EXPECT_EQ(FilterLabels(FileKind::Jpeg, true), FilterLabels(FileKind::Jpeg));
    for (int index = 1; index <= 3; ++index) {
        EXPECT_EQ(DefaultSuffixFor(FileKind::None, index, true),
                  DefaultSuffixFor(FileKind::None, index));
    }
    EXPECT_EQ(DefaultSuffixFor(FileKind::None, 5, true), "xbm");
    EXPECT_EQ(DefaultSuffixFor(FileKind::None, 7, true), "c");
    const struct {
        FileKind list;
        int index;
        const char* suffix;
    } Cases[] = {
        // clang-format off
        {FileKind::None, 1, "jpg"}, {FileKind::None, 2, "bmp"}, {FileKind::None, 3, "jpg"},
        {FileKind::None, 0, "jpg"}, {FileKind::Jpeg, 1, "jpg"}, {FileKind::Jpeg, 2, "jpg"},
        {FileKind::Bmp, 1, "bmp"},  {FileKind::Bmp, 2, "bmp"},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(DefaultSuffixFor(c.list, c.index), c.suffix);
    }
}

QStringList ShownTypes(QFileDialog* dialog) {
    QStringList shown;
    const auto* combo = dialog->findChild<QComboBox*>("fileTypeCombo");
    for (int i = 0; combo != nullptr && i < combo->count(); ++i) shown << combo->itemText(i);
    return shown;
}

// Picks entry `index` (1-based) of the type list as the user would, from the keyboard.
void PickType(QFileDialog* dialog, int index) {
    auto* combo = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(combo, nullptr);
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 1; i < index; ++i) QTest::keyClick(combo, Qt::Key_Down);
}

TEST(FileChooserTest, OpenShowsTheCurrentFileAndCarriesTheType) {
    ScratchDir dir;
    test::WriteBytes(dir.File("a.bmp"), {1});
    test::WriteBytes(dir.File("b.bmp"), {1});
    FileChooser chooser;
    {
        ModalDriver driver;
        QStringList types;
        QString shownFilter;
        QStringList shownFiles;
        QString allPictures;
        driver.Expect<QFileDialog>("open chooser", [&](QFileDialog* d) {
            types = ShownTypes(d);
            allPictures = d->nameFilters().value(0);
            shownFilter = d->selectedNameFilter();
            shownFiles = d->selectedFiles();
            PickType(d, 3);
            test::TypeFileName(d, QString::fromStdString(dir.File("b.bmp")));
            test::AcceptFileDialog(d);
        });
        EXPECT_EQ(chooser.ChooseOpen(nullptr, dir.File("a.bmp")), dir.File("b.bmp"));
        EXPECT_THAT(driver.failures, IsEmpty());
        // Every kind read first, then the list Save As shares, whose positions are counted.
        EXPECT_THAT(types, ElementsAre("All pictures", "Jpeg Files (*.jpg)", "Bmp Files (*.bmp)",
                                       "All Files (*.*)"));
        EXPECT_EQ(types, OpenFilterLabels());
        EXPECT_TRUE(shownFilter.startsWith("All pictures")) << shownFilter.toStdString();
        for (const char* pattern :
             {"*.jpg", "*.jpeg", "*.bmp", "*.png", "*.gif", "*.webp", "*.heic"}) {
            EXPECT_TRUE(allPictures.contains(QLatin1String(pattern))) << pattern;
        }
        EXPECT_THAT(shownFiles, ElementsAre(QString::fromStdString(dir.File("a.bmp"))));
        EXPECT_EQ(chooser.filterIndex(), 2);
        EXPECT_EQ(chooser.defaultSuffix(), "bmp");
    }
    {
        // The next chooser starts at the type confirmed last; cancel changes nothing.
        ModalDriver driver;
        QString shownFilter;
        driver.Expect<QFileDialog>("open chooser", [&](QFileDialog* d) {
            shownFilter = d->selectedNameFilter();
            PickType(d, 4);
            d->reject();
        });
        EXPECT_EQ(chooser.ChooseOpen(nullptr, ""), std::nullopt);
        EXPECT_THAT(driver.failures, IsEmpty());
        EXPECT_TRUE(shownFilter.startsWith("Bmp Files")) << shownFilter.toStdString();
        EXPECT_EQ(chooser.filterIndex(), 2);
    }
    {
        // "All pictures" confirmed comes back first; the shared position stays.
        ModalDriver driver;
        driver.Expect<QFileDialog>("open chooser", [&](QFileDialog* d) {
            PickType(d, 1);
            test::TypeFileName(d, QString::fromStdString(dir.File("a.bmp")));
            test::AcceptFileDialog(d);
        });
        EXPECT_EQ(chooser.ChooseOpen(nullptr, ""), dir.File("a.bmp"));
        QString shownFilter;
        driver.Expect<QFileDialog>("open chooser", [&](QFileDialog* d) {
            shownFilter = d->selectedNameFilter();
            d->reject();
        });
        EXPECT_EQ(chooser.ChooseOpen(nullptr, ""), std::nullopt);
        EXPECT_THAT(driver.failures, IsEmpty());
        EXPECT_TRUE(shownFilter.startsWith("All pictures")) << shownFilter.toStdString();
        EXPECT_EQ(chooser.filterIndex(), 2);
    }
}

TEST(FileChooserTest, SaveAsTypeListSuffixAndOverwriteQuestion) {
    ScratchDir dir;
    test::WriteBytes(dir.File("taken.bmp"), {1});
    const struct {
        const char* name;
        FileKind target;
        int pick;            // entry picked by the user, 0 for none
        const char* typed;   // name typed into the chooser
        QStringList types;   // the list shown
        const char* result;  // file name chosen
    } Cases[] = {
        // clang-format off
        {"after a conversion to BMP", FileKind::Bmp, 0, "out",
         {"Bmp Files (*.bmp)", "All Files (*.*)"}, "out.bmp"},
        {"BMP list, all files", FileKind::Bmp, 2, "out", {"Bmp Files (*.bmp)", "All Files (*.*)"},
         "out.bmp"},
        {"after a conversion to JPEG", FileKind::Jpeg, 0, "out",
         {"Jpeg Files (*.jpg)", "All Files (*.*)"}, "out.jpg"},
        {"no conversion, BMP picked", FileKind::None, 2, "out", SaveTypes(), "out.bmp"},
        {"no conversion, all files picked", FileKind::None, 3, "out", SaveTypes(), "out.jpg"},
        {"no conversion, a C header picked", FileKind::None, 4, "out", SaveTypes(), "out.h"},
        {"no conversion, LVGL's binary picked", FileKind::None, 8, "out", SaveTypes(),
         "out.bin"},
        {"an extension typed is kept", FileKind::Bmp, 0, "out.dib",
         {"Bmp Files (*.bmp)", "All Files (*.*)"}, "out.dib"},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        FileChooser chooser;
        ModalDriver driver;
        QStringList types;
        QStringList proposed;
        driver.Expect<QFileDialog>("save chooser", [&](QFileDialog* d) {
            types = ShownTypes(d);
            proposed = d->selectedFiles();
            if (c.pick != 0) PickType(d, c.pick);
            test::TypeFileName(d, c.typed);
            test::AcceptFileDialog(d);
        });
        const auto chosen = chooser.ChooseSave(nullptr, c.target, dir.File("a.bmp"));
        EXPECT_THAT(driver.failures, IsEmpty());
        EXPECT_EQ(types, c.types);
        EXPECT_THAT(proposed, ElementsAre(QString::fromStdString(dir.File("a.bmp"))));
        EXPECT_EQ(chosen, dir.File(c.result));
    }

    // An existing file is replaced only when the user agrees.
    FileChooser chooser;
    ModalDriver driver;
    driver.Expect<QFileDialog>("save chooser", [&](QFileDialog* d) {
        test::TypeFileName(d, QString::fromStdString(dir.File("taken.bmp")));
        test::AcceptFileDialog(d);
    });
    driver.AnswerMessage(QMessageBox::No);
    driver.Expect<QFileDialog>("save chooser again", [&](QFileDialog* d) {
        test::TypeFileName(d, QString::fromStdString(dir.File("taken.bmp")));
        test::AcceptFileDialog(d);
    });
    driver.AnswerMessage(QMessageBox::Yes);
    // The first answer leaves the chooser open; the driver sees it again as the modal window.
    EXPECT_EQ(chooser.ChooseSave(nullptr, FileKind::Bmp, dir.File("a.bmp")), dir.File("taken.bmp"));
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_TRUE(driver.AllDone());
    ASSERT_EQ(driver.boxes.size(), 2u);
    EXPECT_TRUE(driver.boxes[0].text.contains("taken.bmp"));
}

TEST(QtReportSinkTest, BoxesAboutAFileNameItAndTheReason) {
    QtReportSink sink;
    ScopedReportSink scope(sink);
    ModalDriver driver;
    for (int i = 0; i < 5; ++i) driver.AnswerMessage(i == 2 ? QMessageBox::Yes : QMessageBox::Ok);
    {
        ScopedMessageFile about("/photos/a<b>.jpg", EACCES);
        Reporter{}.Report("Could not open the file!");
        Reporter{}.LibraryMessage("Output file write error --- out of disk space?");
        EXPECT_EQ(Reporter{}.Ask("Save it?"), Answer::Yes);
        ScopedMessageFile inner("/photos/b.bmp", 0);
        Reporter{}.Report("Read error");
    }
    Reporter{}.Report("No file open yet!");
    EXPECT_THAT(driver.failures, IsEmpty());
    ASSERT_EQ(driver.boxes.size(), 5u);
    const char* Informative[] = {"/photos/a<b>.jpg\nPermission denied",
                                 "/photos/a<b>.jpg\nPermission denied", "", "/photos/b.bmp", ""};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(driver.boxes[i].informative, Informative[i])
            << driver.boxes[i].text.toStdString();
    }
    EXPECT_EQ(driver.boxes[0].text, "Could not open the file!") << "the text itself stays as it is";
}

TEST(StatusTextsTest, SizesZoomsAndConversions) {
    const struct {
        std::uintmax_t bytes;
        const char* text;
    } Sizes[] = {
        // clang-format off
        {0, "0 bytes"},       {1023, "1023 bytes"},  {1024, "1 KiB"},
        {561152, "548 KiB"},  {4383048, "4.18 MiB"}, {1610612736, "1.50 GiB"},
        // clang-format on
    };
    for (const auto& c : Sizes) EXPECT_EQ(FileSizeText(c.bytes), c.text) << c.bytes;

    const struct {
        double zoom;
        bool bestFit;
        const char* text;
    } Zooms[] = {
        // clang-format off
        {1, false, "100%"},   {2.0 / 3, false, "67%"},  {1.0 / 64, false, "1.6%"},
        {32, false, "3200%"}, {0.2046, true, "20% (Best Fit)"},
        // clang-format on
    };
    for (const auto& c : Zooms) EXPECT_EQ(ZoomText(c.zoom, c.bestFit), c.text) << c.zoom;

    const struct {
        FileKind kind;
        ConvertSettings settings;
        const char* text;
    } Conversions[] = {
        {FileKind::Jpeg, {.quality = 30}, "JPEG q30"},
        {FileKind::Jpeg,
         {.quality = 85, .progressive = 1, .grayscale = 1},
         "JPEG q85 progressive grey"},
        {FileKind::Bmp, {}, "BMP 24-bit"},
        {FileKind::Bmp, {.grayscale = 1}, "BMP 24-bit grey"},
        {FileKind::Bmp, {.bitsPerPixel = 8, .colorCount = 256}, "BMP 8-bit 256 colours"},
        {FileKind::Bmp,
         {.grayscale = 1, .bitsPerPixel = 4, .colorCount = 16},
         "BMP 4-bit 16 greys"},
        {FileKind::Bmp, {.bitsPerPixel = 4, .colorCount = 300}, "BMP 4-bit 16 colours"},
        {FileKind::Bmp, {.bitsPerPixel = 8, .colorCount = 5}, "BMP 8-bit 5 colours"},
        {FileKind::Bmp, {.bitsPerPixel = 16, .colorCount = 65536}, "BMP 16-bit RGB565"},
        {FileKind::Bmp,
         {.grayscale = 1, .bitsPerPixel = 16, .colorCount = 65536, .dither = Dither::Atkinson},
         "BMP 16-bit grey RGB565, Atkinson dither"},
        {FileKind::Bmp,
         {.bitsPerPixel = 4, .colorCount = 7, .palette = *BuiltInPalette("epaper7")},
         "BMP 4-bit epaper7 palette, Floyd-Steinberg dither"},
        {FileKind::Bmp,
         {.grayscale = 1,
          .bitsPerPixel = 1,
          .colorCount = 2,
          .palette = *BuiltInPalette("bw"),
          .dither = Dither::None},
         "BMP 1-bit bw palette"},
        {FileKind::Bmp,
         {.grayscale = 1,
          .bitsPerPixel = 8,
          .colorCount = 3,
          .palette = {.name = "/home/me/panel.gpl", .count = 3},
          .dither = Dither::Atkinson},
         "BMP 8-bit panel.gpl palette grey, Atkinson dither"},
        {FileKind::Bmp,
         {.bitsPerPixel = 4,
          .colorCount = 7,
          .palette = *BuiltInPalette("epaper7"),
          .dither = Dither::JarvisJudiceNinke,
          .ditherStrength = 0.6,
          .linear = true},
         "BMP 4-bit epaper7 palette, Jarvis-Judice-Ninke dither at 60%, linear light"},
        {FileKind::Bmp,
         {.bitsPerPixel = 4,
          .colorCount = 2,
          .palette = {.name = "panel.txt", .count = 2, .appears = true}},
         "BMP 4-bit panel.txt palette, Floyd-Steinberg dither, matched as the panel looks, "
         "linear light"},
        {FileKind::Bmp,
         {.bitsPerPixel = 4,
          .colorCount = 2,
          .palette = {.name = "panel.txt", .count = 2, .appears = true},
          .matchWritten = true},
         "BMP 4-bit panel.txt palette, Floyd-Steinberg dither"},
        {FileKind::Bmp,
         {.bitsPerPixel = 16, .colorCount = 65536, .dither = Dither::Bayer, .ditherStrength = 0.5},
         "BMP 16-bit RGB565, Bayer dither at 50%"},
        {FileKind::Bmp,
         {.bitsPerPixel = 4, .colorCount = 16, .refine = true},
         "BMP 4-bit 16 colours, refined"},
        {FileKind::Jpeg,
         {.quality = 70, .tone = {1.5, 1, 0.9}},
         "JPEG q70, tone: saturation 1.5, contrast 1, brightness 0.9"},
    };
    for (const auto& c : Conversions) {
        EXPECT_EQ(ConversionText(c.kind, c.settings), c.text);
    }
}

// The program's outer edge: whatever an event handler throws is reported, the event is
// dropped, and the program goes on to the next event.
class ThrowingObject final : public QObject {
public:
    int thrown = 0;
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            ++thrown;
            throw std::bad_alloc();
        }
        if (event->type() == QEvent::User + 1) throw std::runtime_error("lost track");
        return QObject::event(event);
    }
};

TEST(Application, WhatAnEventHandlerThrowsIsReportedAndTheProgramGoesOn) {
    ASSERT_NE(qobject_cast<Application*>(QCoreApplication::instance()), nullptr)
        << "the suite runs under the program's own application object";
    test::RecordingReporter reporter;
    ThrowingObject object;
    QEvent outOfMemory(QEvent::User);
    QEvent broken(static_cast<QEvent::Type>(QEvent::User + 1));
    EXPECT_FALSE(QCoreApplication::sendEvent(&object, &outOfMemory));
    EXPECT_FALSE(QCoreApplication::sendEvent(&object, &broken));
    EXPECT_EQ(object.thrown, 1);
    EXPECT_THAT(reporter.texts, ElementsAre("Out of memory!", "Internal error: lost track"));
}

}  // namespace
}  // namespace pixelbay
