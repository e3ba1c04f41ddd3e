/*
 * Lays out the Recording pane, fills it from the settings and writes each change back. The
 * constructor builds the widgets first and then loads texts and values into them. The pop-ups are
 * filled in the order of the recording controller's tables, so an action turns the selected index
 * straight into a table value without parsing the text. Apart from the countdown, which goes
 * directly to the settings, changes pass through the recording controller, and the settings are
 * synchronized afterwards.
 */
#include "Common/Preference/ZRRecordingPreferenceViewController.h"

#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Platform/Foundation/HostResources.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>

namespace {
// The underscore keeps the name apart from QObject::tr, which unqualified calls inside the class's
// methods would find first.
QString tr_(const char* key)
{
    return HostResources::localizedString(QString::fromLatin1(key));
}

// Fills a pop-up with the texts and selects the one equal to `current`, or none.
void fill(QComboBox* pop, const QStringList& items, const QString& current)
{
    pop->clear();
    pop->addItems(items);
    // Adding items to an empty pop-up makes Qt select item 0, so the index is set even when
    // nothing matches: indexOf() then gives -1, which clears the selection instead of showing a
    // value that is not the stored one.
    pop->setCurrentIndex(static_cast<int>(items.indexOf(current)));
}
} // namespace

ZRRecordingPreferenceViewController::ZRRecordingPreferenceViewController(ZRRecordController* controller,
                                                                         QWidget* parent)
    : ZRPreferencePane(parent)
    , m_controller(controller)
{
    setObjectName(identifier());
    // The order matters: loadValues() writes to the outlets that buildView() creates.
    buildView();
    loadValues();
}

QString ZRRecordingPreferenceViewController::toolbarItemLabel() const
{
    return tr_("IDS_RECORDING");
}

QImage ZRRecordingPreferenceViewController::toolbarItemImage() const
{
    return HostResources::imageNamed(QStringLiteral("icon_preference_record"));
}

QString ZRRecordingPreferenceViewController::numberText(double value)
{
    // Used for both the list entries and the stored value, so equal numbers give equal text and
    // fill() can match them as strings: 30.0 becomes "30" on both sides.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

void ZRRecordingPreferenceViewController::buildView()
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 18, 24, 20);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    // The three helpers create a child widget, store it in the outlet passed by reference and
    // return it, so that it can go into the grid in the same statement. The object names come from
    // the outlets' names.
    auto label = [this](QPointer<QLabel>& outlet, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
        outlet = new QLabel(this);
        outlet->setAlignment(alignment);
        return outlet.data();
    };
    auto check = [this](QPointer<QCheckBox>& outlet, const char* name) {
        outlet = new QCheckBox(this);
        outlet->setObjectName(QString::fromLatin1(name));
        return outlet.data();
    };
    auto pop = [this](QPointer<QComboBox>& outlet, const char* name) {
        outlet = new QComboBox(this);
        outlet->setObjectName(QString::fromLatin1(name));
        outlet->setMinimumWidth(120);
        return outlet.data();
    };
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    // Counts the grid rows from the top. Headings and check boxes span two columns and step it at
    // once; the fixed-height rows of 6 are gaps between the groups.
    int row = 0;
    grid->addWidget(label(recordingDescField), row++, 0, 1, 2);
    grid->addWidget(check(countDownChck, "countDownChck"), row++, 0, 1, 2);
    grid->setRowMinimumHeight(row++, 6);
    grid->addWidget(label(mouseDescField), row++, 0, 1, 2);
    grid->addWidget(check(captureMouseChck, "captureMouseChck"), row++, 0, 1, 2);
    grid->addWidget(check(captureMouseClickChck, "captureMouseClickChck"), row++, 0, 1, 2);
    grid->setRowMinimumHeight(row++, 6);
    grid->addWidget(label(videoDescField), row++, 0, 1, 2);
    // The label leaves row unchanged and the pop-up beside it steps it, which puts both on one
    // line: frame rate on row 8, bit rate on row 9.
    grid->addWidget(label(frameRateDescField, right), row, 0);
    grid->addWidget(pop(frameRatePop, "frameRatePop"), row++, 1);
    grid->addWidget(label(bitrateDescField, right), row, 0);
    grid->addWidget(pop(bitratePop, "bitratePop"), row++, 1);
    grid->setRowMinimumHeight(row++, 6);
    grid->addWidget(label(audioDescField), row++, 0, 1, 2);
    grid->addWidget(label(sampleRateDescField, right), row, 0);
    grid->addWidget(pop(sampleRatePop, "sampleRatePop"), row++, 1);
    // By now row is 13, one past the sample rate line. This empty row and the empty column 2 take
    // up the spare space, so the controls stay together at the top left.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(2, 1);

    // clicked is not emitted by setChecked(), so loading the stored values does not write them
    // back.
    connect(countDownChck, &QCheckBox::clicked, this, [this] { showCountdown(countDownChck); });
    connect(captureMouseChck, &QCheckBox::clicked, this, [this] { captureMouseCursor(captureMouseChck); });
    connect(captureMouseClickChck, &QCheckBox::clicked, this, [this] { captureMouseClick(captureMouseClickChck); });
    // `activated`: only the person's choice, never the filling above.
    connect(frameRatePop, &QComboBox::activated, this, [this] { videoFrameRate(frameRatePop); });
    connect(bitratePop, &QComboBox::activated, this, [this] { videoBitrate(bitratePop); });
    connect(sampleRatePop, &QComboBox::activated, this, [this] { audioSampleRate(sampleRatePop); });
}

// Sets every text and value from the localized strings and the shared settings. It only reads the
// settings, and the signals connected in buildView() stay silent while it runs.
void ZRRecordingPreferenceViewController::loadValues()
{
    const ZRSettings* settings = ZRSettings::sharedSettings();
    recordingDescField->setText(tr_("IDS_RECORDING"));
    countDownChck->setText(tr_("IDS_RECORDING_COUNTDOWN"));
    countDownChck->setChecked(settings->showCountdownBeforeRecording());
    mouseDescField->setText(tr_("IDS_RECORDING_MOUSE"));
    captureMouseChck->setText(tr_("IDS_RECORDING_MOUSE_SHOW"));
    captureMouseChck->setChecked(settings->captureCursor());
    captureMouseClickChck->setText(tr_("IDS_RECORDING_MOUSE_CLICK"));
    captureMouseClickChck->setChecked(settings->captureMouseClick());
    videoDescField->setText(tr_("IDS_RECORDING_VIDEO"));
    frameRateDescField->setText(tr_("IDS_RECORDING_FRAME_RATE"));
    bitrateDescField->setText(tr_("IDS_RECORDING_BITRATE"));
    audioDescField->setText(tr_("IDS_RECORDING_AUDIO"));
    sampleRateDescField->setText(tr_("IDS_RECORDING_SAMPLE_RATE"));

    // The texts keep the order of the tables. The pop-up actions rely on this: item 2 of a pop-up
    // must be entry 2 of its table.
    QStringList rates, kbps, sampleRates;
    for (double v : ZRRecordController::supportedVideoFrameRates())
        rates << numberText(v);
    for (qint64 v : ZRRecordController::supportedVideoKbps())
        kbps << QString::number(v);
    for (double v : ZRRecordController::supportedAudioSampleRates())
        sampleRates << numberText(v);
    fill(frameRatePop, rates, numberText(settings->videoFrameRate()));
    // Bit rates are whole numbers, so both sides are formatted as plain integers without
    // numberText().
    fill(bitratePop, kbps, QString::number(settings->videoBitrate()));
    fill(sampleRatePop, sampleRates, numberText(settings->audioSampleRate()));
}

void ZRRecordingPreferenceViewController::showCountdown(QObject*)
{
    // Needs no recording controller, so it also works when the pane was given none.
    ZRSettings::sharedSettings()->setShowCountdownBeforeRecording(countDownChck->isChecked());
    ZRSettings::sharedSettings()->synchronize();
}

void ZRRecordingPreferenceViewController::captureMouseCursor(QObject*)
{
    // The controller puts the new value into the settings, so synchronize() has to come after it
    // to store that value. With a null controller the value is not passed on.
    if (m_controller)
        m_controller->setCaptureCursor(captureMouseChck->isChecked());
    ZRSettings::sharedSettings()->synchronize();
}

void ZRRecordingPreferenceViewController::captureMouseClick(QObject*)
{
    if (m_controller)
        m_controller->setCaptureMouseClick(captureMouseClickChck->isChecked());
    ZRSettings::sharedSettings()->synchronize();
}

void ZRRecordingPreferenceViewController::videoFrameRate(QObject*)
{
    // Fetches the same table that filled the pop-up and uses the index in it, so the exact number
    // is passed on and not its rounded or formatted text. The index is -1 while no item is
    // selected, as after loading a stored rate outside the table; then nothing is changed or
    // stored.
    const auto table = ZRRecordController::supportedVideoFrameRates();
    const int index = frameRatePop->currentIndex();
    if (!m_controller || index < 0 || index >= table.size())
        return;
    m_controller->setVideoFrameRate(table[index]);
    ZRSettings::sharedSettings()->synchronize();
}

void ZRRecordingPreferenceViewController::videoBitrate(QObject*)
{
    // Same index rule as for the frame rate, with the table of whole kbps values.
    const auto table = ZRRecordController::supportedVideoKbps();
    const int index = bitratePop->currentIndex();
    if (!m_controller || index < 0 || index >= table.size())
        return;
    m_controller->setVideoBitrate(table[index]);
    ZRSettings::sharedSettings()->synchronize();
}

void ZRRecordingPreferenceViewController::audioSampleRate(QObject*)
{
    // The sample rate follows the same rule: no controller or no selected item means no change and
    // no synchronize.
    const auto table = ZRRecordController::supportedAudioSampleRates();
    const int index = sampleRatePop->currentIndex();
    if (!m_controller || index < 0 || index >= table.size())
        return;
    m_controller->setAudioSampleRate(table[index]);
    ZRSettings::sharedSettings()->synchronize();
}
