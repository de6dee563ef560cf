/*
 * Holds the left and right file names behind one flag, pair_set, so that neither name is handed
 * out before set_image_pair has run or after clear.
 */
#include "support/pair_files.h"

bool pair_files::set_image_pair(const QString& left, const QString& right)
{
    files[0] = left;
    files[1] = right;
    pair_set = true;
    return true;
}

bool pair_files::current_file(int image, QString* name) const
{
    if (!pair_set || image < 0 || image > 1 || !name) return false;
    *name = files[image];
    return true;
}

bool pair_files::current_files(QString& left, QString& right) const
{
    // Both arguments keep their old text when no pair is set.
    if (!pair_set) return false;
    left = files[0];
    right = files[1];
    return true;
}

QString pair_files::frame_string() const
{
    return pair_set ? QStringLiteral("Pair 1/1") : QStringLiteral("No Pair");
}

void pair_files::clear()
{
    files[0].clear();
    files[1].clear();
    pair_set = false;
}
