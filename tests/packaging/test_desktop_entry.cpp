// The desktop entry offers Corvella for the image types it can really open: every MIME type it
// lists has a reader here.
#include <QFile>
#include <QImageReader>
#include <QtTest>

class DesktopEntryTest : public QObject {
    Q_OBJECT

  private slots:
    void ListsOnlyTypesTheWindowOpens() {
        QFile entry(QStringLiteral(DESKTOP_ENTRY));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList types;
        while (!entry.atEnd()) {
            const QString line = QString::fromUtf8(entry.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("MimeType=")))
                types = line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        }
        QVERIFY(types.contains(QStringLiteral("image/jpeg")));
        QVERIFY(types.contains(QStringLiteral("image/png")));
        const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
        for (const QString& type : types)
            QVERIFY2(readable.contains(type.toLatin1()), qPrintable(type + " has no reader"));
    }
};

QTEST_MAIN(DesktopEntryTest)
#include "test_desktop_entry.moc"
