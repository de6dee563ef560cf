/*
 * Keeps one left and right file name with a flag that alone decides whether a pair exists, so even
 * empty names count as a pair until Clear.
 */
#include "support/zevq_image_dual_set.h"

bool zevq_ImageDualSet::setImagePair(const QString& left, const QString& right)
{
    files[0] = left;
    files[1] = right;
    pair_set = true;
    return true;
}

bool zevq_ImageDualSet::getCurrentFile(int image, QString* name) const
{
    // On false the output is left unchanged; image 0 is left, 1 right.
    if (!pair_set || image < 0 || image > 1 || !name) return false;
    *name = files[image];
    return true;
}

bool zevq_ImageDualSet::getCurrentFiles(QString& left, QString& right) const
{
    if (!pair_set) return false;
    left = files[0];
    right = files[1];
    return true;
}

QString zevq_ImageDualSet::getFrameString() const
{
    return pair_set ? QStringLiteral("Pair 1/1") : QStringLiteral("No Pair");
}

void zevq_ImageDualSet::Clear()
{
    files[0].clear();
    files[1].clear();
    pair_set = false;
}
