// `zarkon library`: lists the media database's rows newest first, one line each:
// "<added date, local, yyyy-MM-dd HH:mm:ss>  <image|audio|video>  <path>". An empty library
// (or none yet) prints nothing. Needs no X display; never creates the database file.
#include "CommandRegistry.h"

#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Platform/Foundation/StandardPaths.h"

#include <QFileInfo>
#include <cstdio>
#include <optional>

namespace {
const QString kCommand = QStringLiteral("library");

QString typeWord(qint64 type)
{
    switch (type) {
    case ZRMediaDatabase::MediaTypeImage:
        return QStringLiteral("image");
    case ZRMediaDatabase::MediaTypeAudio:
        return QStringLiteral("audio");
    case ZRMediaDatabase::MediaTypeVideo:
        return QStringLiteral("video");
    default:
        return QString::number(type);
    }
}

std::optional<qint64> typeFromWord(const QString& word)
{
    for (qint64 type : {ZRMediaDatabase::MediaTypeImage, ZRMediaDatabase::MediaTypeAudio, ZRMediaDatabase::MediaTypeVideo})
        if (word == typeWord(type))
            return type;
    return std::nullopt;
}

int runLibrary(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption typeOption(QStringLiteral("type"), QStringLiteral("Only media of this type."),
                                        QStringLiteral("image|audio|video"));
    parser.addOption(typeOption);
    const int parsed = CommandRegistry::parse(
        parser, kCommand,
        QStringLiteral("Lists the recorded media, newest first: added date (local time), type, path."), arguments);
    if (parsed >= 0)
        return parsed;

    std::optional<qint64> onlyType;
    if (parser.isSet(typeOption)) {
        onlyType = typeFromWord(parser.value(typeOption));
        if (!onlyType) {
            CommandRegistry::printError(kCommand, QStringLiteral("unknown type '%1' (image, audio or video)")
                                                      .arg(parser.value(typeOption)));
            return 2;
        }
    }

    // Listing must not create the database or its folder.
    const QString file = StandardPaths::dataDirectory() + QStringLiteral("/capture_V1.db");
    if (!QFileInfo::exists(file))
        return 0;
    ZRMediaDatabase database(file);
    if (!database.isOpen()) {
        CommandRegistry::printError(kCommand, QStringLiteral("cannot open the media database %1: %2")
                                                  .arg(file, database.lastErrorMessage()));
        return 1;
    }
    bool ok = false;
    const ZRSQLRows rows = database.executeQuery(QStringLiteral("SELECT * FROM zr_mediaPath ORDER BY addedDate DESC"), {}, &ok);
    if (!ok) {
        CommandRegistry::printError(kCommand, QStringLiteral("cannot read the media database %1: %2")
                                                  .arg(file, database.lastErrorMessage()));
        return 1;
    }
    for (const ZRSQLRow& row : rows) {
        if (row.size() <= ZRMediaDatabase::MediaColumnAddedDate)
            continue;
        const qint64 type = row.at(ZRMediaDatabase::MediaColumnType).toLongLong();
        if (onlyType && type != *onlyType)
            continue;
        const QDateTime added = ZRSQLDatabase::dateFromColumn(row.at(ZRMediaDatabase::MediaColumnAddedDate));
        const QString date = added.isValid() ? added.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                             : QStringLiteral("-");
        const QString line = QStringLiteral("%1  %2  %3\n")
                                 .arg(date, typeWord(type), row.at(ZRMediaDatabase::MediaColumnPath).toString());
        std::fputs(line.toLocal8Bit().constData(), stdout);
    }
    return 0;
}
} // namespace

ZR_COMMAND("library", "list the recorded media, newest first", runLibrary);
