// The files installed beside the program: the manual page written from the help texts at
// build time, and the bash completion, loaded by a real bash and asked to complete.
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
const QString kZarkon = QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon");
const QString kCompletion = QStringLiteral(ZARKON_BINARY_DIR "/share/bash-completion/completions/zarkon");

// What the completion offers for the words typed so far (the last one being completed).
QStringList complete(const QStringList& words)
{
    QString script = QStringLiteral("source '%1' || exit 3\nCOMP_WORDS=('%2'").arg(kCompletion, kZarkon);
    for (const QString& word : words)
        script += QStringLiteral(" '%1'").arg(word);
    script += QStringLiteral(")\nCOMP_CWORD=%1\n_zarkon\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n").arg(words.size());
    QProcess bash;
    bash.start(QStringLiteral("bash"), {"--norc", "--noprofile", "-c", script});
    if (!bash.waitForFinished(30000) || bash.exitCode() != 0)
        return {QStringLiteral("<bash failed: %1>").arg(QString::fromUtf8(bash.readAllStandardError()))};
    return QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}
} // namespace

TEST(InstalledFiles, ManualPageFromTheHelpTexts)
{
    QFile page(QStringLiteral(ZARKON_BINARY_DIR "/share/man/man1/zarkon.1"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString roff = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(roff.startsWith(".TH ZARKON 1"));
    for (const char* command : {"record", "screenshot", "select", "devices", "displays", "library", "recover"})
        EXPECT_TRUE(roff.contains(QStringLiteral(".SS \"zarkon %1\"").arg(QLatin1String(command)))) << command;
    EXPECT_TRUE(roff.contains("\\fB\\-\\-fps \\fI<N>\\fR\\fR")) << "options as tagged paragraphs";
    EXPECT_TRUE(roff.contains("Frames per second, 1 to 60")) << "the record help's own text";
    // groff reads it without a warning.
    QProcess groff;
    groff.start(QStringLiteral("groff"), {"-man", "-Tutf8", "-ww", "-z", page.fileName()});
    ASSERT_TRUE(groff.waitForFinished(30000));
    EXPECT_EQ(groff.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(groff.readAllStandardError()), QString());
}

TEST(InstalledFiles, BashCompletesCommandsOptionsAndValues)
{
    struct Case {
        QStringList words;
        QStringList expected; // all of these are offered
        bool exact;           // and nothing else
    };
    // The display id and the microphone come from the test's own X server and sound server.
    QProcess displays;
    displays.start(kZarkon, {"displays"});
    ASSERT_TRUE(displays.waitForFinished(30000));
    const QString displayId = QString::fromUtf8(displays.readAllStandardOutput()).section('\t', 0, 0);
    ASSERT_FALSE(displayId.isEmpty());
    const Case cases[] = {
        {{"recor"}, {"record"}, true},
        {{"rec"}, {"record", "recover"}, true},
        {{"d"}, {"devices", "displays"}, true},
        {{"--ver"}, {"--version"}, true},
        {{"record", "--no-"}, {"--no-mic", "--no-screen", "--no-cursor", "--no-clicks"}, true},
        {{"library", "--"}, {"--type", "--json", "--tsv", "--help"}, true},
        {{"record", "--display", ""}, {displayId}, true},
        {{"record", "--mic", "si"}, {"sine"}, true},
        {{"library", "--type", "a"}, {"audio"}, true},
        {{"record", "--fps", "59"}, {"59.94"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        QStringList offered = complete(c.words);
        for (const QString& word : c.expected)
            EXPECT_TRUE(offered.contains(word)) << offered.join(' ').toStdString();
        if (c.exact) {
            offered.sort();
            QStringList expected = c.expected;
            expected.sort();
            EXPECT_EQ(offered, expected);
        }
    }
}
