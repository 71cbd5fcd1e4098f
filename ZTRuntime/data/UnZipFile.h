// Unpacks a zip archive (a test package: script and resources) into a folder, reading the
// archive through Qt's file classes. Entries that would land outside the folder, links, bad
// checksums and archives that grow past the size cap are refused. Failures answer false and
// leave their text in lastError().
#pragma once

#include <QFileInfo>
#include <QString>

#include <memory>

namespace zentrel {

class UnZipFile
{
public:
    UnZipFile();
    virtual ~UnZipFile();
    UnZipFile(const UnZipFile &) = delete;
    UnZipFile &operator=(const UnZipFile &) = delete;

    // An empty password means the entries are not encrypted.
    bool open(const QString &path, const QString &password);
    bool extractAll(const QString &targetFolder, bool overwriteAll);
    // Closes the archive and clears the password and the last error; the path stays.
    bool close();

    QString lastError() const;
    QString path() const;
    QString password() const;

protected:
    // Whether an existing target may be overwritten when overwriteAll is off; the base says yes.
    virtual bool canOverwrite(const QFileInfo &existing);

public:
    struct Private;

private:
    bool fail(const QString &error);

    std::unique_ptr<Private> _d;
};

} // namespace zentrel
