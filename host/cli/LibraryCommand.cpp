// `zarkon library`: the media database's rows newest first, as an aligned table for people
// (missing files marked), or as JSON or tab-separated values for programs. Needs no X
// display; never creates the database file.
#include "CommandRegistry.h"
#include "ProgressLine.h"

#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Media/MediaFileProbe.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {
const QString kCommand = QStringLiteral("library");

// The one place that spells the types; the three output formats and typeFromWord() go through it.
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
        // A number without a case is shown as digits, so a row of an unknown type is still listed.
        return QString::number(type);
    }
}

// The reverse of typeWord(), found by comparing against its results, so the two cannot drift
// apart. A new type needs a case there and an entry in this list. The comparison is exact: "Image"
// gives nullopt.
std::optional<qint64> typeFromWord(const QString& word)
{
    for (qint64 type : {ZRMediaDatabase::MediaTypeImage, ZRMediaDatabase::MediaTypeAudio, ZRMediaDatabase::MediaTypeVideo})
        if (word == typeWord(type))
            return type;
    return std::nullopt;
}

// One database row together with what the disk says about its file now. The size has a meaning
// only while exists is true, and an empty duration means an image, a missing file or a probe that
// gave nothing.
struct Item {
    QDateTime added;
    qint64 type = 0;
    QString path;
    bool exists = false;
    qint64 size = 0;
    std::optional<double> duration;
};

// ISO 8601 with the local offset, e.g. 2024-03-05T14:07:09+01:00.
QString isoDate(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    const QDateTime local = date.toLocalTime();
    // Qt prints a plain local time without its offset in ISODate. Converting to a fixed offset,
    // the one valid on that date, makes the text carry it.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QString lengthText(const std::optional<double>& seconds)
{
    if (!seconds)
        return QStringLiteral("-");
    // Rounding to tenths comes before the split into minutes and seconds, so a carry reaches the
    // minutes: 59.96 s becomes 600 tenths, then 60 whole seconds, then "1:00.0" and not "0:60.0".
    // Minutes are not split into hours: 3725 s gives "62:05.0".
    const auto tenths = static_cast<qint64>(std::llround(*seconds * 10));
    const qint64 whole = tenths / 10;
    return QStringLiteral("%1:%2.%3").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0')).arg(tenths % 10);
}

// Tabs, newlines and backslashes in a field written as \t, \n and \\.
QString tsvField(QString text)
{
    // Backslashes must be doubled first; done later, this would also double the ones that the
    // replacements below put in. Carriage returns are escaped as well, so that a path stays on one
    // line.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return text;
}

// Every object has all six keys. A default QJsonValue is null and marks a value that is not known,
// so a program can tell a missing file from one of 0 bytes.
void printJson(const QList<Item>& items)
{
    QJsonArray array;
    for (const Item& item : items) {
        QJsonObject o;
        o.insert(QStringLiteral("added"), item.added.isValid() ? QJsonValue(isoDate(item.added)) : QJsonValue());
        o.insert(QStringLiteral("type"), typeWord(item.type));
        o.insert(QStringLiteral("path"), item.path);
        o.insert(QStringLiteral("exists"), item.exists);
        o.insert(QStringLiteral("size"), item.exists ? QJsonValue(item.size) : QJsonValue());
        o.insert(QStringLiteral("duration"), item.duration ? QJsonValue(*item.duration) : QJsonValue());
        array.append(o);
    }
    std::fputs(QJsonDocument(array).toJson(QJsonDocument::Indented).constData(), stdout);
}

void printTsv(const QList<Item>& items)
{
    QString text = QStringLiteral("added\ttype\tsize\tduration\texists\tpath\n");
    for (const Item& item : items) {
        // Unknown values become empty fields, which keeps six columns on each line. Only the path
        // can hold a tab or a newline of its own, so it alone is escaped.
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                    .arg(isoDate(item.added), typeWord(item.type),
                         item.exists ? QString::number(item.size) : QString(),
                         item.duration ? QString::number(*item.duration, 'f', 3) : QString(),
                         item.exists ? QStringLiteral("true") : QStringLiteral("false"), tsvField(item.path));
    }
    std::fputs(text.toUtf8().constData(), stdout);
}

// Collects all rows as text first, since the column widths are known only after the last one, and
// then prints header and rows in one go.
void printTable(const QList<Item>& items)
{
    if (items.isEmpty()) {
        std::puts("The library is empty: recordings and screenshots are listed here once they are saved.");
        return;
    }
    QList<QStringList> rows;
    rows << QStringList{QStringLiteral("ADDED"), QStringLiteral("TYPE"), QStringLiteral("SIZE"), QStringLiteral("LENGTH"),
                        QStringLiteral("PATH")};
    int missing = 0;
    for (const Item& item : items) {
        const QString date = item.added.isValid() ? item.added.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                  : QStringLiteral("-");
        missing += item.exists ? 0 : 1;
        rows << QStringList{date, typeWord(item.type), item.exists ? ProgressLine::humanSize(item.size) : QStringLiteral("missing"),
                            item.type == ZRMediaDatabase::MediaTypeImage ? QStringLiteral("-") : lengthText(item.duration),
                            item.path};
    }
    // Four widths for five columns: the path comes last and is not padded. The header row is
    // measured too, so a column is at least as wide as its title.
    QList<qsizetype> widths(4, 0);
    for (const QStringList& row : rows)
        for (int c = 0; c < 4; ++c)
            widths[c] = std::max(widths[c], row[c].size());
    QString text;
    for (const QStringList& row : rows) {
        // Sizes and lengths line up on the right, the rest on the left.
        text += row[0].leftJustified(widths[0]) + QStringLiteral("  ") + row[1].leftJustified(widths[1]) + QStringLiteral("  ")
                + row[2].rightJustified(widths[2]) + QStringLiteral("  ") + row[3].rightJustified(widths[3]) + QStringLiteral("  ")
                + row[4] + QLatin1Char('\n');
    }
    if (missing > 0)
        text += QStringLiteral("%1 of %2 files are missing (moved or deleted since they were saved).\n").arg(missing).arg(items.size());
    // The table is converted to the locale's encoding because people read it on a terminal; the
    // JSON and tab-separated forms are written as UTF-8.
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

// Settles all usage errors (exit code 2) before it looks at the database, then gathers the items
// and hands them to one of the three printers.
int runLibrary(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption typeOption(QStringLiteral("type"), QStringLiteral("Only media of this type."),
                                        QStringLiteral("image|audio|video"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("A JSON array of objects: added (ISO 8601 date), type, path, exists, "
                                                       "size (bytes, null when missing), duration (seconds, null for images)."));
    const QCommandLineOption tsvOption(QStringLiteral("tsv"),
                                       QStringLiteral("Tab-separated values with a header line: added, type, size, duration, "
                                                      "exists (true or false), path (tab, newline and backslash as \\t, \\n, \\\\)."));
    parser.addOption(typeOption);
    parser.addOption(jsonOption);
    parser.addOption(tsvOption);
    const int parsed = CommandRegistry::parse(
        parser, kCommand,
        QStringLiteral("List the recorded media, newest first: when each was added (local time), its type, size and "
                       "length, and its path; files that are no longer there are marked missing."),
        arguments, CommandRegistry::exitStatusHelp());
    if (parsed >= 0)
        return parsed;
    if (parser.isSet(jsonOption) && parser.isSet(tsvOption))
        return CommandRegistry::usageError(kCommand, QStringLiteral("--json and --tsv exclude each other"));

    // Stays empty without --type, which lets every row through.
    std::optional<qint64> onlyType;
    if (parser.isSet(typeOption)) {
        onlyType = typeFromWord(parser.value(typeOption));
        if (!onlyType)
            return CommandRegistry::usageError(kCommand, QStringLiteral("unknown type '%1' (image, audio or video)")
                                                             .arg(parser.value(typeOption)));
    }

    QList<Item> items;
    // Listing must not create the database or its folder.
    const QString file = StandardPaths::dataDirectory() + QStringLiteral("/capture_V1.db");
    // Without a database file the list stays empty and the command still succeeds: an empty JSON
    // array, a header line alone, or the table's message.
    if (QFileInfo::exists(file)) {
        ZRMediaDatabase database(file);
        if (!database.isOpen()) {
            CommandRegistry::printError(kCommand, QStringLiteral("cannot open the media database %1: %2")
                                                      .arg(file, database.lastErrorMessage()));
            return 1;
        }
        bool ok = false;
        const ZRSQLRows rows = database.executeQuery(QStringLiteral("SELECT * FROM zr_mediaPath ORDER BY addedDate DESC"), {}, &ok);
        // An empty result can also mean an empty table, so the flag and not the row count tells a
        // failed query.
        if (!ok) {
            CommandRegistry::printError(kCommand, QStringLiteral("cannot read the media database %1: %2")
                                                      .arg(file, database.lastErrorMessage()));
            return 1;
        }
        for (const ZRSQLRow& row : rows) {
            // Columns are read by fixed index, so a row too short to hold the date column is
            // passed over.
            if (row.size() <= ZRMediaDatabase::MediaColumnAddedDate)
                continue;
            Item item;
            item.type = row.at(ZRMediaDatabase::MediaColumnType).toLongLong();
            // Filtering comes before the disk is touched, so rows of other types cost no file
            // lookup or probe.
            if (onlyType && item.type != *onlyType)
                continue;
            item.added = ZRSQLDatabase::dateFromColumn(row.at(ZRMediaDatabase::MediaColumnAddedDate));
            item.path = row.at(ZRMediaDatabase::MediaColumnPath).toString();
            const QFileInfo info(item.path);
            // A directory at the stored path counts as missing, because only a regular file (or a
            // link to one) passes.
            item.exists = info.isFile();
            item.size = item.exists ? info.size() : 0;
            // The length is not taken from the row but probed from the file, so it costs one probe
            // for each sound or video listed. When the probe gives nothing, the duration stays
            // empty and the row is still shown.
            if (item.exists && item.type != ZRMediaDatabase::MediaTypeImage) {
                if (const auto summary = MediaFileProbe::probe(item.path))
                    item.duration = summary->durationSeconds;
            }
            items << item;
        }
    }
    if (parser.isSet(jsonOption))
        printJson(items);
    else if (parser.isSet(tsvOption))
        printTsv(items);
    else
        printTable(items);
    return 0;
}
} // namespace

ZR_COMMAND("library", "list the recorded media, newest first", runLibrary);
