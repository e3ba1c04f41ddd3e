/*
 * Displays one item at a time out of a list and plays it if it is not an image. showItems and the
 * arrow keys set the index and call showCurrent, which drops the old player, then either decodes
 * an image directly or opens a MediaPlayer; both end in showPicture, which fits the picture to the
 * label. A timer calls updatePosition to keep the button, bar and time in step with the player.
 * m_player is null for images, after a failed open and after closing, and the playback methods
 * then do nothing.
 */
#include "Common/MediaController/ZRMediaPreviewWindow.h"

#include "Platform/Foundation/HostResources.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Media/MediaPlayer.h"
#include "Platform/Media/MediaThumbnailer.h"

#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Pictures are scaled on the player's thread to about the window's size, not on the main thread.
constexpr QSize kMaxPicture(960, 540);

// The style's icon in white, to read on the dark window.
QIcon whiteIcon(QStyle* style, QStyle::StandardPixmap which)
{
    QPixmap pixmap = style->standardIcon(which).pixmap(20, 20);
    QPainter painter(&pixmap);
    // SourceIn keeps the icon's alpha and replaces its colour, so only the drawn shape turns
    // white.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), Qt::white);
    painter.end();
    return QIcon(pixmap);
}

QImage readImage(const QByteArray& nativePath)
{
    // Opened by its raw bytes, so a name that is not valid text still opens.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    // On success the QFile owns the descriptor and closes it; on failure it has to be closed by
    // hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QImageReader reader(&file);
    // Applies the orientation stored in the picture, such as a photo's EXIF rotation.
    reader.setAutoTransform(true);
    return reader.read();
}
} // namespace

ZRMediaPreviewWindow::ZRMediaPreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("mediaPreviewWindow"));
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(0x1c, 0x1c, 0x1e));
    dark.setColor(QPalette::WindowText, Qt::white);
    setPalette(dark);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    pictureView = new QLabel(this);
    pictureView->setObjectName(QStringLiteral("pictureView"));
    pictureView->setAlignment(Qt::AlignCenter);
    pictureView->setMinimumSize(320, 180);
    // The pixmap's size must not drive the layout, or a large picture would push the window
    // larger.
    pictureView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(pictureView, 1);
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(8, 0, 8, 0);
    playButton = new QToolButton(this);
    playButton->setObjectName(QStringLiteral("playButton"));
    playButton->setAutoRaise(true);
    // With no focus on the button or the bar, Space and the arrow keys reach keyPressEvent.
    playButton->setFocusPolicy(Qt::NoFocus);
    positionBar = new QSlider(Qt::Horizontal, this);
    positionBar->setObjectName(QStringLiteral("positionBar"));
    positionBar->setFocusPolicy(Qt::NoFocus);
    positionBar->setRange(0, 0);
    timeLabel = new QLabel(this);
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    controls->addWidget(playButton);
    controls->addWidget(positionBar, 1);
    controls->addWidget(timeLabel);
    layout->addLayout(controls);
    connect(playButton, &QToolButton::clicked, this, &ZRMediaPreviewWindow::togglePlayback);
    // While the handle is held, m_seeking stops updatePosition from pulling it back; the seek
    // happens once, on release. The bar counts milliseconds, so 2500 seeks to 2.5 seconds.
    connect(positionBar, &QSlider::sliderPressed, this, [this] { m_seeking = true; });
    connect(positionBar, &QSlider::sliderReleased, this, [this] {
        m_seeking = false;
        if (m_player)
            m_player->seek(positionBar->value() / 1000.0);
    });
    auto* ticker = new QTimer(this);
    connect(ticker, &QTimer::timeout, this, &ZRMediaPreviewWindow::updatePosition);
    ticker->start(100);
    resize(800, 520);
}

// Defined here, where MediaPlayer is a complete type, as the unique_ptr needs to delete it.
ZRMediaPreviewWindow::~ZRMediaPreviewWindow() = default;

void ZRMediaPreviewWindow::showItems(const QList<std::shared_ptr<ZRMediaItem>>& items, int index)
{
    // The list holds shared pointers, so the preview keeps its items even when the library reloads
    // its own.
    m_items = items;
    m_index = std::clamp(index, 0, int(items.size()) - 1);
    showCurrent();
    show();
    raise();
    activateWindow();
}

std::shared_ptr<ZRMediaItem> ZRMediaPreviewWindow::currentItem() const
{
    return m_index >= 0 && m_index < m_items.size() ? m_items[m_index] : nullptr;
}

bool ZRMediaPreviewWindow::isPlaying() const
{
    return m_player && m_player->isPlaying();
}

void ZRMediaPreviewWindow::togglePlayback()
{
    if (!m_player)
        return;
    if (m_player->isPlaying())
        m_player->pause();
    else
        m_player->play();
    updatePosition();
}

void ZRMediaPreviewWindow::showCurrent()
{
    // First, before any return, so the previous item stops whatever the new one turns out to be.
    m_player.reset();
    const auto item = currentItem();
    if (!item)
        return;
    setWindowTitle(item->imageTitle());
    positionBar->setRange(0, 0);
    timeLabel->clear();
    if (item->itemType() == 0) {
        QImage image = readImage(item->nativePath());
        if (image.isNull())
            image = MediaThumbnailer::placeholder(QSize(240, 240));
        showPicture(image);
        playButton->setVisible(false);
        positionBar->setVisible(false);
        return;
    }
    // Held locally until open succeeds, so a failed open leaves m_player null.
    auto player = std::make_unique<MediaPlayer>();
    QString error;
    if (!player->open(item->nativePath(), kMaxPicture, &error)) {
        zrLog("%s  %s cannot be played: %s", "preview", item->nativePath().constData(), qPrintable(error));
        showPicture(MediaThumbnailer::placeholder(QSize(240, 240)));
        playButton->setVisible(false);
        positionBar->setVisible(false);
        return;
    }
    m_player = std::move(player);
    playButton->setVisible(true);
    positionBar->setVisible(true);
    positionBar->setRange(0, int(m_player->durationSeconds() * 1000));
    if (m_player->hasVideo())
        showPicture(m_player->firstPicture());
    else
        showPicture(MediaThumbnailer::audioIcon(QSize(240, 240), m_player->durationSeconds()));
    // Set before play() so that the first frames already have somewhere to go.
    if (m_player->hasVideo())
        m_player->setFrameHandler([this](const QImage& picture, double) { showPicture(picture); });
    m_player->play();
    updatePosition();
}

void ZRMediaPreviewWindow::showPicture(const QImage& image)
{
    // The unscaled image is kept so that resizeEvent fits from it again and not from a shrunken
    // copy.
    m_picture = image;
    if (image.isNull()) {
        pictureView->clear();
        return;
    }
    const QSize room = pictureView->size();
    // Only shrinks: in a room of 800 x 450, 1600 x 1200 becomes 600 x 450, while 240 x 240 stays
    // as it is.
    const QImage fitted = image.width() > room.width() || image.height() > room.height()
        ? image.scaled(room, Qt::KeepAspectRatio, Qt::FastTransformation)
        : image;
    pictureView->setPixmap(QPixmap::fromImage(fitted));
}

void ZRMediaPreviewWindow::updatePosition()
{
    if (!m_player)
        return;
    const bool playing = m_player->isPlaying();
    playButton->setIcon(whiteIcon(style(), playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    playButton->setToolTip(HostResources::localizedString(playing ? QStringLiteral("IDS_PREVIEW_PAUSE")
                                                                  : QStringLiteral("IDS_PREVIEW_PLAY")));
    const double position = m_player->position();
    if (!m_seeking)
        positionBar->setValue(int(position * 1000));
    // The time label goes on even while the user drags the handle.
    timeLabel->setText(MediaThumbnailer::durationText(position) + QStringLiteral(" / ")
                       + MediaThumbnailer::durationText(m_player->durationSeconds()));
}

void ZRMediaPreviewWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Left:
        // Stops at either end of the list instead of wrapping round.
        if (m_index > 0) {
            --m_index;
            showCurrent();
        }
        return;
    case Qt::Key_Right:
        if (m_index + 1 < m_items.size()) {
            ++m_index;
            showCurrent();
        }
        return;
    case Qt::Key_K:
    case Qt::Key_P:
        togglePlayback();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ZRMediaPreviewWindow::closeEvent(QCloseEvent* event)
{
    // Nothing plays on behind a closed preview.
    m_player.reset();
    QWidget::closeEvent(event);
}

void ZRMediaPreviewWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_picture.isNull())
        showPicture(m_picture);
}
