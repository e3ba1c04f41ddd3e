#pragma once
// The preview of library items: an image shown whole, a video played with its sound, an
// audio file played, with play/pause and a position bar; Left and Right step through the
// items, Space or Escape closes. Main thread only; the player's threads are its own.
#include "Common/MediaController/ZRMediaItem.h"

#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QToolButton>
#include <QWidget>
#include <memory>

class MediaPlayer;

class ZRMediaPreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit ZRMediaPreviewWindow(QWidget* parent = nullptr);
    ~ZRMediaPreviewWindow() override;

    // Shows `items[index]` and brings the window to the front.
    void showItems(const QList<std::shared_ptr<ZRMediaItem>>& items, int index);
    std::shared_ptr<ZRMediaItem> currentItem() const;
    int currentIndex() const { return m_index; }
    MediaPlayer* player() const { return m_player.get(); }
    bool isPlaying() const;
    void togglePlayback();

    QPointer<QLabel> pictureView;
    QPointer<QToolButton> playButton;
    QPointer<QSlider> positionBar;
    QPointer<QLabel> timeLabel;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showCurrent();
    void showPicture(const QImage& image);
    void updatePosition();

    QList<std::shared_ptr<ZRMediaItem>> m_items;
    int m_index = -1;
    QImage m_picture;
    std::unique_ptr<MediaPlayer> m_player;
    bool m_seeking = false;
};
