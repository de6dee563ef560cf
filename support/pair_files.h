#pragma once
// File names of the current stereo pair: image 0 is the left, image 1 the right image.
#include <QString>

class pair_files {
public:
    bool set_image_pair(const QString& left, const QString& right);
    // False when no pair is set or image is not 0 or 1; name untouched then.
    bool current_file(int image, QString* name) const;
    bool current_files(QString& left, QString& right) const;
    // Position of the current pair within the set, for the status bar.
    QString frame_string() const;
    void clear();
    bool has_pair() const { return pair_set; }

private:
    QString files[2];
    bool pair_set = false;
};
