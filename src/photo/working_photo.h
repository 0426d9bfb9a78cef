// The photo being edited, from its delivery to the saved file. One object
// owns it all the way; the editor's flows and `orvella fix` are its clients.
//
// | step        | call                 | the picture afterwards                          |
// |-------------|----------------------|-------------------------------------------------|
// | delivered   | openDelivered        | the photo upright (the bridge's decode frame)   |
// | placeholder | useAppPicture        | a bundled picture in its place (a failed open)  |
// | onboarding  | keepIfNone           | the first picture, unless a photo came first    |
// | reduced     | reduce               | at most the working size (ProcessImage::resize) |
// | processed   | ProcessImage         | given picture() (setImage, create)              |
// | read back   | readBack             | unchanged; the result is a new picture          |
// | to save     | resultToSave         | unchanged; the result is a new picture          |
// | saved       | save                 | unchanged; the result belongs to the worker     |
//
// While the picture is a reduction of a delivered photo, the photo's
// encoded bytes stay (beyond dropEncoded(), which then only empties
// encoded()) until the next picture replaces it: a save whose adjustments
// work pixel by pixel opens them again and renders the photo at its opened
// size through the same passes, and a save without adjustments writes it
// as opened. The bytes are a tenth of the decoded photo or less; the
// full-size picture exists only during a save.
//
// The bridge's loadedImage is this object's picture(), written here only.
// The picture is held by std::unique_ptr; the functions of image/ and gpu/
// that take a raw picture over get it released and hand back the one to keep.
//
// GL thread only. The one instance (working()) installs itself as the
// bridge's photo owner when it is first used and lives for the process;
// hosts call working() before the first delivery can arrive.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/os_support.h"
#include "engine/image.h"
#include "engine/row_gate.h"
#include "image/open_upright.h"

class ProcessImage;

namespace photo {

class WorkingPhoto : public osSupport::PhotoOwner {
 public:
  WorkingPhoto();
  ~WorkingPhoto() override;
  WorkingPhoto(const WorkingPhoto&) = delete;
  WorkingPhoto& operator=(const WorkingPhoto&) = delete;

  // The bridge's decode: the previous picture goes first (the new one is
  // never decoded beside it), then `bytes` are taken over (encoded()),
  // opened upright and emptied,
  // and loadedImage, exifInfo, photoMetadata, maxSide and openedWidth x
  // openedHeight describe the new photo.
  void openDelivered(std::vector<uint8_t>& bytes) override;
  // Starts opening `bytes` (taken over) on a thread of its own, for a delivery
  // of the same bytes that is sure to come while other work goes on (the
  // command line reads its file, then starts its GL context): the next
  // openDelivered takes what was opened instead of opening the bytes again,
  // with the same picture and reports. A JPEG that needs no turn is taken
  // as soon as its first rows are in (openUprightAsRowsCome): the thread
  // goes on decoding into the picture, and rowsComing() is the gate its
  // rows pass until they are all in; every call that reads the picture
  // waits for the last row first, except a save that draws the photo over
  // itself (saveOnly), whose tiles wait for their own rows. The bridge's
  // loadedImage is the same picture meanwhile: only its size is read there
  // until the rows are in. A delivery of other bytes is opened as ever, and
  // what was opened ahead is dropped. Any thread but the opening one; the
  // photo's state changes only at the delivery.
  void openAhead(std::vector<uint8_t> bytes);
  // true from openAhead until the delivery takes what was opened.
  bool opensAhead() const { return ahead_ != nullptr; }
  // The bytes being opened ahead (empty when none, or once taken).
  const std::vector<uint8_t>& bytesOpenedAhead() const;
  // Those bytes taken over for their delivery (setPendingImageToLoad with
  // the vector itself), so that no copy is made: the opening thread goes on
  // reading their buffer, which the delivery hands back here. They must
  // reach it: nothing else may free them.
  std::vector<uint8_t> takeBytesOpenedAhead();
  // A photo opened off the GL thread (a batch of the command line decodes
  // and reduces on workers), kept as a delivered one is. `openedWidth` x
  // `openedHeight` is its upright size before any reduction of
  // `opened.image`: what its save is scaled back to. `fullSize`, when
  // `opened.image` is a reduction, is the photo upright at that size (as
  // openUpright gave it): it stands for a delivered photo's kept bytes, so
  // the save takes the same path, and the first openFull() hands it over
  // instead of decoding again (later ones give a copy of picture()).
  void adoptOpened(UprightPhoto opened, int openedWidth, int openedHeight,
                   std::unique_ptr<eng::Image> fullSize = nullptr);
  // A photo opened and processed off the GL thread (a batch's photo that
  // took its look from a colour table): its metadata and size become the
  // photo's, as adoptOpened's do, and its picture is handed back as the
  // result to save; nothing of it is kept.
  std::unique_ptr<eng::Image> adoptFinished(UprightPhoto finished, int openedWidth, int openedHeight);

  // Replaces the picture with the bundled picture `name` (which may fail to
  // decode: the picture then has no pixels). Returns the new picture.
  eng::Image* useAppPicture(const std::string& name);
  // Keeps `picture` when there is no picture with pixels yet; otherwise it
  // is dropped. Returns the picture kept.
  eng::Image* keepIfNone(std::unique_ptr<eng::Image> picture);

  // Brings the picture within the working size (ProcessImage::resize, with
  // the photo's orientation as its unused argument). Returns the new picture.
  eng::Image* reduce(int orientation);

  // The processed result, read back from the GPU at working size; null when
  // the engine has nothing to give.
  static std::unique_ptr<eng::Image> readBack(const ProcessImage& engine);
  // The picture to hand to save(), from `engine`, which processes picture():
  //
  // | adjustments in use            | result                                  |
  // |-------------------------------|-----------------------------------------|
  // | none                          | the photo as opened                     |
  // | pointwise only, photo reduced | the photo rendered at its opened size   |
  // | any other                     | readBack (the worker scales it up)      |
  //
  // "pointwise" is ProcessImage::pointwiseOnly(). Null as readBack.
  std::unique_ptr<eng::Image> resultToSave(ProcessImage& engine) const;
  // false when resultToSave does not read `engine`'s result back, so that a
  // caller that only saves need not execute.
  bool savesWorkingResult(const ProcessImage& engine) const;
  // A caller that only saves (the command line) shows nothing and saves
  // once, so it need not make what the editor keeps for its display. It
  // sets the values on an engine of standIn() (ProcessImage::create(standIn(),
  // false)) before it reduces anything, and asks needsWorkingCopy():
  //
  // | adjustments in use | photo                             | working copy | resultToSaveOnly gives         |
  // |--------------------|-----------------------------------|--------------|--------------------------------|
  // | none               | any with pixels                   | not made     | picture() itself, as opened    |
  // | pointwise only     | larger than the working size and  | not made     | picture() rendered at its size |
  // |                    | delivered with its bytes          |              | (no reduction, no second open) |
  // | any other          |                                   | needed       | resultToSave                   |
  //
  // When it is needed, the caller reduces, makes a new engine of picture()
  // with releaseOnceUploaded(), sets the values, executes as the editor does
  // and calls resultToSaveOnly. Either way the result is resultToSave's,
  // byte for byte.
  //
  // A picture of one grey pixel: enough for an engine to build its programs
  // and take values, while no photo is uploaded.
  static const eng::Image* standIn();
  // true when the save reads the working copy's result (the last row).
  bool needsWorkingCopy(const ProcessImage& engine) const;
  // What the new engine of the working copy runs once the copy is its
  // texture (createForOneExecution's afterUpload), decided by `engine`, which
  // has the values: when the save reads the engine's result back
  // (needsWorkingCopy), only the texture is read from then on, so the
  // picture (an empty one takes its place) and the bytes go before the
  // render targets get their memory. Null otherwise.
  std::function<void()> releaseOnceUploaded(const ProcessImage& engine);
  // The picture to save, as above. The working photo and the engine give up
  // what the save does not read before the save's full-size buffers exist:
  // the engine's textures and targets (ProcessImage::releaseGLResources, and
  // the autorelease pool, which holds them until the end of the frame, is
  // drained; only the displayed target stays while a result is read back,
  // and its storage goes once it is: ProcessImage::releaseDisplayedStorage)
  // and picture() and the bytes (picture() is null afterwards).
  // Null as readBack.
  std::unique_ptr<eng::Image> resultToSaveOnly(ProcessImage& engine, int orientation);

  // resultToSaveOnly and save() in one call, the same file byte for byte.
  // A photo drawn over itself (a pointwise look on an RGB photo neither
  // reduced nor uploaded) goes to the save worker before its first tile is
  // drawn: the worker encodes each row of tiles as soon as it is read back,
  // while the next ones are drawn here. false, with nothing handed to the
  // worker (`onSave` is not called), when there is nothing to save.
  bool saveOnly(ProcessImage& engine, int orientation, const std::string& fileName, const std::string& folder,
                osSupport::OnSave onSave);

  // Hands `result` to the save worker, which scales it back to the opened
  // size and writes <save dir><folder>/<fileName>; `onSave` gets the gallery
  // URI ("" when nothing was written) on the GL thread. With `rows`, the
  // result is still being drawn (osSupport::saveImage).
  static void save(std::unique_ptr<eng::Image> result, const std::string& fileName, const std::string& folder,
                   osSupport::OnSave onSave, std::shared_ptr<eng::RowGate> rows = nullptr);

  // Waits for the picture's last row when they are still coming.
  eng::Image* picture() const {
    finishOpening();
    return picture_.get();
  }
  // The gate the picture's rows pass while the opening thread still
  // decodes them (see openAhead); null once they are all in, or when the
  // picture came whole.
  std::shared_ptr<eng::RowGate> rowsComing() const;
  // The encoded bytes the picture was opened from, until dropEncoded();
  // empty for a bundled picture. The session store keeps them on disk.
  const std::vector<uint8_t>& encoded() const { return encoded_; }
  // Empties encoded(); the bytes of a reduced photo stay for the save.
  void dropEncoded();
  // true while picture() is a reduction of the delivered photo and its
  // bytes are kept; openFull() then gives the photo at its opened size.
  bool keepsFullSize() const { return reduced_ && !(encoded_.empty() && fullSize_.empty() && !fullPicture_); }
  // The photo upright at its opened size: opened again from the kept bytes,
  // the picture adopted with it (handed over, once), or a copy of picture()
  // when it was not reduced.
  std::unique_ptr<eng::Image> openFull() const;

 private:
  // A new picture; the bytes kept for the previous one's save go with it.
  void keep(std::unique_ptr<eng::Image> picture);
  // What resultToSaveOnly and saveOnly give up once the result is theirs:
  // the engine's memory, the displayed target's, picture() and the bytes.
  void releaseAfterSaveOnly(ProcessImage& engine);
  // The picture and what the bridge says of it, from an opened photo.
  void keepOpened(UprightPhoto opened, int openedWidth, int openedHeight);
  std::unique_ptr<eng::Image> picture_;
  std::vector<uint8_t> encoded_;
  std::vector<uint8_t> fullSize_;  // the bytes once dropEncoded() ran, while reduced_
  bool reduced_ = false;           // picture_ is smaller than the delivered photo
  mutable std::unique_ptr<eng::Image> fullPicture_;  // adopted with the photo, in place of its bytes
  // The bytes being opened ahead, and what the opening thread makes of
  // them, handed over under the mutex once ready. The thread is done with
  // the picture and the bytes once it has ended. Bytes taken over for the
  // delivery are the photo's encoded() ones while the rows still come.
  struct OpenedAhead {
    std::vector<uint8_t> bytes;
    const uint8_t* reading = nullptr;  // the buffer the thread reads, wherever its vector went
    size_t readingLength = 0;
    std::thread thread;
    std::mutex mutex;  // guards the flags below, and the bytes once compared
    std::condition_variable readyChanged;
    bool ready = false;     // `opened` (and `rows`) may be taken
    bool compared = false;  // the delivery has compared its bytes: the thread may free them
    std::atomic<bool> bytesSpent{false};  // no one else reads them: what is read may go back
    UprightPhoto opened;
    std::shared_ptr<eng::RowGate> rows;  // while the picture's rows still come
  };
  std::unique_ptr<OpenedAhead> ahead_;
  // The thread still decoding the rows of picture_ (or of the picture it
  // was handed to: a save drawing it over itself), joined once a call
  // reads the picture or another replaces it.
  mutable std::unique_ptr<OpenedAhead> opening_;
  void finishOpening() const;
};

// The working photo of the process (see above).
WorkingPhoto& working();

}  // namespace photo
