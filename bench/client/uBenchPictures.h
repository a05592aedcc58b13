#pragma once
// The forms' pictures beside the benchmark program (kv_copy_form_images) into
// the Images folder of the program folder the benchmark made for itself.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

inline void CopyFormPictures(const QString& programFolder) {
    const QDir images(QCoreApplication::applicationDirPath() + QStringLiteral("/Images"));
    QDir(programFolder).mkdir(QStringLiteral("Images"));
    for (const QString& file : images.entryList(QDir::Files))
        QFile::copy(images.filePath(file), programFolder + QStringLiteral("/Images/") + file);
}
