// The editor's process-wide objects.
//
// Thread and lifetime: GL thread only. The editor scene's initialisation
// creates each of them once (the popups keep an extra reference of their
// own, so they live for the process even while detached) and stores them
// here; later code reaches them only through these pointers. A new editor
// scene (after an activity restart) replaces them.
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
