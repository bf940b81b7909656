// A table of 50 camera models (name, picture width and height, frame rate)
// and the two routines over it. Nothing in the program calls them.
#pragma once

class CKQComboBox;

namespace Remuxel {

constexpr int kCameraModelCount = 50;

// Adds every model name to the combo box (nothing for a null box).
void AddCameraModels(CKQComboBox* box);
// The model's two integers and its real number; false for an index outside the table.
bool GetCameraModelValues(int index, int& width, int& height, double& frameRate);

}  // namespace Remuxel
