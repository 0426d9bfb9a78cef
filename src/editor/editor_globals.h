// The editor's process-wide objects.
//
// Thread and lifetime: GL thread only. The editor scene's initialisation
// creates each of them once and stores them here; later code reaches them
// only through these pointers. The popups keep an extra reference of their
// own, so they live as long as the editor layer that made them even while
// detached; in the application that layer lives for the process. When the
// layer goes (replaced after an activity restart, or with its engine
// session) it gives their references back and clears the pointers that
// still lead to them.
#pragma once

class FixScene;
class KVTDialog;
class KVTWait;
class KVTList;
class KVTCropRect;
class KVTToast;

extern FixScene* fixScene;
extern KVTDialog* dialog;
extern KVTWait* kvt_wait_obj;
extern KVTList* kvt_list;
extern KVTList* undo_list;
extern KVTCropRect* cropView;
extern KVTToast* toast;
// The value of the touched item when its slider reported "pressed".
extern float startValue;
