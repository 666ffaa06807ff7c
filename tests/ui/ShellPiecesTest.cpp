// The message boxes, the file choosers and the picture view, each on its own: boxes and
// choosers are shown modal and answered by a ModalDriver.
#include <QComboBox>
#include <new>
#include <stdexcept>
#include <QFileDialog>
#include <QMessageBox>
#include <QtTest/QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ModalDriver.h"
#include "image/Picture.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"
#include "ui/Application.h"
#include "ui/FileChooser.h"
#include "ui/PictureView.h"
#include "ui/QtReportSink.h"

namespace pixelbay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::ModalDriver;
using test::ScratchDir;

TEST(QtReportSinkTest, WarningsQuestionsAndLibraryMessages) {
    QtReportSink sink;
    ScopedReportSink scope(sink);
    const struct {
        const char* name;
        QMessageBox::StandardButton press;
        Answer answer;
    } Questions[] = {
        {"yes", QMessageBox::Yes, Answer::Yes},
        {"no", QMessageBox::No, Answer::No},
        {"cancel", QMessageBox::Cancel, Answer::Cancel},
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

TEST(FileChooserTest, FilterListsAndDefaultSuffix) {
    EXPECT_THAT(FilterLabels(FileKind::None),
                ElementsAre("Jpeg Files (*.jpg)", "Bmp Files (*.bmp)", "All Files (*.*)"));
    EXPECT_THAT(FilterLabels(FileKind::Jpeg), ElementsAre("Jpeg Files (*.jpg)", "All Files (*.*)"));
    EXPECT_THAT(FilterLabels(FileKind::Bmp), ElementsAre("Bmp Files (*.bmp)", "All Files (*.*)"));
    const struct {
        FileKind list;
        int index;
        const char* suffix;
    } Cases[] = {
        {FileKind::None, 1, "jpg"}, {FileKind::None, 2, "bmp"}, {FileKind::None, 3, "jpg"},
        {FileKind::None, 0, "jpg"}, {FileKind::Jpeg, 1, "jpg"}, {FileKind::Jpeg, 2, "jpg"},
        {FileKind::Bmp, 1, "bmp"},  {FileKind::Bmp, 2, "bmp"},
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
        driver.Expect<QFileDialog>("open chooser", [&](QFileDialog* d) {
            types = ShownTypes(d);
            shownFilter = d->selectedNameFilter();
            shownFiles = d->selectedFiles();
            PickType(d, 2);
            test::TypeFileName(d, QString::fromStdString(dir.File("b.bmp")));
            test::AcceptFileDialog(d);
        });
        EXPECT_EQ(chooser.ChooseOpen(nullptr, dir.File("a.bmp")), dir.File("b.bmp"));
        EXPECT_THAT(driver.failures, IsEmpty());
        EXPECT_THAT(types, ElementsAre("Jpeg Files (*.jpg)", "Bmp Files (*.bmp)", "All Files (*.*)"));
        EXPECT_TRUE(shownFilter.startsWith("Jpeg Files")) << shownFilter.toStdString();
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
            PickType(d, 3);
            d->reject();
        });
        EXPECT_EQ(chooser.ChooseOpen(nullptr, ""), std::nullopt);
        EXPECT_THAT(driver.failures, IsEmpty());
        EXPECT_TRUE(shownFilter.startsWith("Bmp Files")) << shownFilter.toStdString();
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
        {"after a conversion to BMP", FileKind::Bmp, 0, "out",
         {"Bmp Files (*.bmp)", "All Files (*.*)"}, "out.bmp"},
        {"BMP list, all files", FileKind::Bmp, 2, "out", {"Bmp Files (*.bmp)", "All Files (*.*)"},
         "out.bmp"},
        {"after a conversion to JPEG", FileKind::Jpeg, 0, "out",
         {"Jpeg Files (*.jpg)", "All Files (*.*)"}, "out.jpg"},
        {"no conversion, BMP picked", FileKind::None, 2, "out",
         {"Jpeg Files (*.jpg)", "Bmp Files (*.bmp)", "All Files (*.*)"}, "out.bmp"},
        {"no conversion, all files picked", FileKind::None, 3, "out",
         {"Jpeg Files (*.jpg)", "Bmp Files (*.bmp)", "All Files (*.*)"}, "out.jpg"},
        {"an extension typed is kept", FileKind::Bmp, 0, "out.dib",
         {"Bmp Files (*.bmp)", "All Files (*.*)"}, "out.dib"},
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

// A canonical picture (blue, green, red; bottom row first) whose pixel (x, y) counted from
// the top is (r, g, b) = (x * 40 + 5, y * 50 + 7, (x + y) * 9).
Picture MakePicture(int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels = AllocateBlock(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.pixels.get() + static_cast<std::size_t>(height - 1 - y) * width * 3;
        for (int x = 0; x < width; ++x) {
            row[x * 3 + 0] = static_cast<std::uint8_t>((x + y) * 9);
            row[x * 3 + 1] = static_cast<std::uint8_t>(y * 50 + 7);
            row[x * 3 + 2] = static_cast<std::uint8_t>(x * 40 + 5);
        }
    }
    return picture;
}

QRgb Expected(int x, int y) { return qRgb(x * 40 + 5, y * 50 + 7, ((x + y) * 9) & 0xff); }

TEST(PictureViewTest, ImageIsADeepTopDownCopy) {
    EXPECT_TRUE(PictureImage(Picture{}).isNull());
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{5, 4}}) {
        SCOPED_TRACE(w * 10 + h);
        Picture picture = MakePicture(w, h);
        const QImage image = PictureImage(picture);
        std::memset(picture.pixels.get(), 0, static_cast<std::size_t>(w) * h * 3);
        picture.Release();
        ASSERT_EQ(image.size(), QSize(w, h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) EXPECT_EQ(image.pixel(x, y), Expected(x, y)) << x << "," << y;
        }
    }
}

TEST(PictureViewTest, DrawsAtNaturalSizeOnWhiteAndCachesTheImage) {
    const struct {
        const char* name;
        int width, height;  // the picture
        QSize view;
    } Cases[] = {
        {"smaller than the view", 3, 2, {6, 5}},
        {"larger than the view: cut at the edges", 6, 5, {4, 3}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        Picture picture = MakePicture(c.width, c.height);
        PictureView view(picture);
        view.resize(c.view);
        const QImage shot = view.grab().toImage();
        ASSERT_EQ(shot.size(), c.view);
        for (int y = 0; y < c.view.height(); ++y) {
            for (int x = 0; x < c.view.width(); ++x) {
                const QRgb want = x < c.width && y < c.height ? Expected(x, y) : qRgb(255, 255, 255);
                EXPECT_EQ(shot.pixel(x, y), want) << x << "," << y;
            }
        }
        EXPECT_EQ(view.imageBuilds(), 1);
        view.grab();
        EXPECT_EQ(view.imageBuilds(), 1) << "a repaint rebuilt the image";

        picture.Release();
        view.PictureChanged();
        const QImage empty = view.grab().toImage();
        EXPECT_EQ(empty.pixel(0, 0), qRgb(255, 255, 255));
        EXPECT_EQ(view.imageBuilds(), 2);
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
