// What the launch tells analytics about the device and the install.
//
// sendLaunchReport() sends, in this order, the custom dimensions
//   3 "gl.max_texture_size", 4 "gl.renderer", 5 "gl.vendor",
//   13 install identifier, 9 days since installation, 10 saved images,
// logging the last three. reportRemoteConfigSkipped() is the one exception
// report of a launch whose remote configuration failed to initialise.
// GL thread, inside the launch sequence.
#pragma once

void sendLaunchReport();
void reportRemoteConfigSkipped();
