// The Reference Instruments window: reached from the About box's button, it shows the register and
// forwards what is typed in its boxes, so a Save there writes the register the runs read.
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/qt/AboutWindow.hpp"
#include "app/qt/InstrumentsWindow.hpp"
#include "common/Files.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "state/CalibrationRegister.hpp"

namespace quillon::qt {

class InstrumentsWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void theAboutBoxOpensItAndASaveThereWritesTheRegister()
    {
        QTemporaryDir dir;
        AppState state;
        state.AppDir = dir.path().toStdString();
        InstrumentSlot& analyzer = state.InstrumentTable[kSpectrumAnalyzer];
        analyzer.Resource = "GPIB0::18::INSTR";
        analyzer.Model = "QSA3000";
        analyzer.Kind = "Spectrum Analyzer";
        analyzer.SerialNumber = "JP43210789";
        analyzer.Present = true;

        frmAboutWindow about(state);
        QVERIFY(about.cmdInstruments()->isEnabled());
        QString caption;
        QStringList listed;
        QString refused;
        // The window is modal over the About box: it is worked on once it shows.
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<frmInstrumentsWindow*>(QApplication::activeModalWidget());
            QVERIFY(w != nullptr);
            caption = w->windowTitle();
            QVERIFY(!w->cmdRemove()->isEnabled());
            // The analyzer on the bus fills model and serial number; the rest is typed.
            const auto buttons = w->findChildren<QPushButton*>();
            for (QPushButton* b : buttons)
                if (b->text().contains(QStringLiteral("Spectrum")))
                    b->click();
            QCOMPARE(w->txtSerial()->text(), QStringLiteral("JP43210789"));
            QTest::keyClicks(w->txtCalibrated(), QStringLiteral("2026-03-02"));
            QTest::keyClicks(w->txtDue(), QStringLiteral("2027-03-02"));
            QTest::keyClicks(w->txtCertificate(), QStringLiteral("CAL-\u00b5142"));
            w->cmdSave()->click();
            for (int i = 0; i < w->lstInstruments()->count(); ++i)
                listed << w->lstInstruments()->item(i)->text();
            QVERIFY(w->cmdRemove()->isEnabled());
            // A date that is no day is told in the window and saves nothing.
            w->txtDue()->setText(QStringLiteral("2027-02-30"));
            w->cmdSave()->click();
            refused = w->lblMessage()->text();
            w->chkRefuse()->click();
            w->cmdClose()->click();
        });
        about.cmdInstruments()->click();
        QCOMPARE(caption, QStringLiteral("Reference Instruments"));
        QCOMPARE(listed.size(), 1);
        QVERIFY2(listed[0].startsWith(QStringLiteral("QSA3000  JP43210789  due 2027-03-02  CAL-\u00b5142")),
                 qPrintable(listed[0]));
        QVERIFY2(refused.contains(QStringLiteral("due date must be a real day")), qPrintable(refused));

        const CalibrationRegister reg = ReadRegister(state.AppDir);
        QVERIFY(reg.Usable());
        QCOMPARE(reg.WhenOut, OutOfCalibration::Refuse);
        QCOMPARE(reg.Entries.size(), size_t{1});
        QCOMPARE(reg.Entries[0].Due.Text(), std::string("2027-03-02"));
        // The program's texts are Windows-1252: the micro sign is one byte in the file.
        QCOMPARE(reg.Entries[0].Certificate, std::string("CAL-\xB5") + "142");
    }
};

}  // namespace quillon::qt

QTEST_MAIN(quillon::qt::InstrumentsWindowTest)
#include "InstrumentsWindowTest.moc"
