#include "Platform/Foundation/HostResources.h"

#include "Platform/Foundation/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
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

QImage loadImage(const QString& base)
{
    const qreal ratio = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? qGuiApp->devicePixelRatio() : 1.0;
    if (ratio > 1.0 && QFile::exists(base + QStringLiteral("@2x.png"))) {
        QImage image(base + QStringLiteral("@2x.png"));
        image.setDevicePixelRatio(2.0);
        return image;
    }
    return QImage(base + QStringLiteral(".png"));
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
