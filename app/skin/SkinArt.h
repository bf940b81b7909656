// The program's skin images, drawn with QPainter: one palette, shapes on the
// pixel grid, glyphs drawn as paths. Every image is chosen by its file name
// (the base name picks the drawing, the suffix the button state).
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace SkinArt {

// The image for the name at the given size; a null image (and the reason in
// *error) for a name that has no drawing.
QImage Draw(const QString& name, const QSize& size, QString* error);

// The program's logo at any size (ip2.png, logo.png and the icon file).
QImage Logo(int size);

// The bytes of an ICO file holding one PNG-compressed entry per image
// (sizes up to 256 pixels).
QByteArray IcoFile(const QList<QImage>& images);

}  // namespace SkinArt
