#include "Platform/Foundation/HostResources.h"

#include "Platform/Foundation/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <mutex>

namespace {
constexpr auto kDefaultApplicationId = "io.zarkon.Zarkon";
constexpr auto kStringsTable = ":/strings/Localizable.json";

const QHash<QString, QString>& stringsTable()
{
    static QHash<QString, QString> table;
    static std::once_flag once;
    std::call_once(once, [] {
        QFile file(QString::fromLatin1(kStringsTable));
        if (!file.open(QIODevice::ReadOnly)) {
            zrLog("%s  no strings table at %s", __func__, kStringsTable);
            return;
        }
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it)
            table.insert(it.key(), it.value().toString());
    });
    return table;
}

qreal displayScale()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qGuiApp->devicePixelRatio() : 1.0;
}

// A drawing at its own size in points, rasterised at `ratio` pixels per point so that it
// stays sharp on a high-density display.
QImage renderSvg(const QString& path, qreal ratio)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        zrLog("%s  unreadable image %s", __func__, qPrintable(path));
        return {};
    }
    const QSize points = renderer.defaultSize();
    if (points.isEmpty())
        return {};
    const QSize pixels(int(std::ceil(points.width() * ratio)), int(std::ceil(points.height() * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

QImage loadImage(const QString& base)
{
    const qreal ratio = displayScale();
    if (ratio > 1.0 && QFile::exists(base + QStringLiteral("@2x.png"))) {
        QImage image(base + QStringLiteral("@2x.png"));
        image.setDevicePixelRatio(2.0);
        return image;
    }
    if (QFile::exists(base + QStringLiteral(".png")))
        return QImage(base + QStringLiteral(".png"));
    if (QFile::exists(base + QStringLiteral(".svg")))
        return renderSvg(base + QStringLiteral(".svg"), ratio);
    return {};
}
} // namespace

QString HostResources::applicationId()
{
    const QString fromHost = QGuiApplication::desktopFileName();
    return fromHost.isEmpty() ? QString::fromLatin1(kDefaultApplicationId) : fromHost;
}

QString HostResources::applicationDisplayName()
{
    const QString key = QStringLiteral("CFBundleDisplayName");
    const QString localized = localizedString(key);
    if (!localized.isEmpty())
        return localized;
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Zarkon") : name;
}

QString HostResources::localizedString(const QString& key)
{
    return stringsTable().value(key);
}

QImage HostResources::imageNamed(const QString& name, const QString* bundle)
{
    if (name.isEmpty())
        return {};
    if (bundle)
        return loadImage(*bundle + QLatin1Char('/') + name);
    return loadImage(QStringLiteral(":/images/") + name);
}
