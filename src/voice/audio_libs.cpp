// The audio libraries (PortAudio, libopusenc, libopusfile) are loaded on first use rather than
// with the program: only calls and voice notes need them, and loading them (with JACK and ALSA
// behind PortAudio) at every start costs the start-up time and memory the window is waiting for.
// The functions the program calls are defined here and forward to the library, loaded once on
// the first call; when it cannot be loaded, each reports an error as the library itself would.
// Linux only: elsewhere the program links the libraries directly.
#if defined(__linux__)

#include <opusenc.h>
#include <opusfile.h>
#include <portaudio.h>

#include <cstdarg>
#include <string>

#include "core/dynamic_library.h"

namespace {

// Every audio library reports a failure to load under the same name.
class Library : public DynamicLibrary {
 public:
  // The file name is the only thing that varies between the libraries; the second argument is the
  // same for PortAudio and both Opus libraries, so an error text built from it does not tell which
  // one was missing.
  explicit Library(const char* file) : DynamicLibrary(file, "The audio library") {}
};

// Members are initialised in the order they are declared, so lib must stay first: each pointer
// below it is looked up through it. Taking each type from the header's own declaration with
// decltype keeps a pointer's signature in step with the header, but the name in the string is not
// checked by the compiler and has to be kept equal by hand.
struct PortAudio {
  Library lib{"libportaudio.so.2"};
  decltype(&Pa_GetErrorText) GetErrorText = lib.get<decltype(&Pa_GetErrorText)>("Pa_GetErrorText");
  decltype(&Pa_Initialize) Initialize = lib.get<decltype(&Pa_Initialize)>("Pa_Initialize");
  decltype(&Pa_GetDeviceCount) GetDeviceCount = lib.get<decltype(&Pa_GetDeviceCount)>("Pa_GetDeviceCount");
  decltype(&Pa_GetDefaultInputDevice) GetDefaultInputDevice =
      lib.get<decltype(&Pa_GetDefaultInputDevice)>("Pa_GetDefaultInputDevice");
  decltype(&Pa_GetDefaultOutputDevice) GetDefaultOutputDevice =
      lib.get<decltype(&Pa_GetDefaultOutputDevice)>("Pa_GetDefaultOutputDevice");
  decltype(&Pa_GetDeviceInfo) GetDeviceInfo = lib.get<decltype(&Pa_GetDeviceInfo)>("Pa_GetDeviceInfo");
  decltype(&Pa_OpenStream) OpenStream = lib.get<decltype(&Pa_OpenStream)>("Pa_OpenStream");
  decltype(&Pa_CloseStream) CloseStream = lib.get<decltype(&Pa_CloseStream)>("Pa_CloseStream");
  decltype(&Pa_StartStream) StartStream = lib.get<decltype(&Pa_StartStream)>("Pa_StartStream");
  decltype(&Pa_StopStream) StopStream = lib.get<decltype(&Pa_StopStream)>("Pa_StopStream");
  decltype(&Pa_AbortStream) AbortStream = lib.get<decltype(&Pa_AbortStream)>("Pa_AbortStream");
  decltype(&Pa_IsStreamStopped) IsStreamStopped = lib.get<decltype(&Pa_IsStreamStopped)>("Pa_IsStreamStopped");
};

// The first call from any thread builds the table, and C++ makes other threads wait until that is
// done. The table is built once, so a load that failed is not tried again by later calls; they
// find the same lib and have to ask lib.ok() before using a pointer.
PortAudio& pa() {
  // Never unloaded: streams and their callbacks may outlive any owner here.
  static auto* lib = new PortAudio;
  return *lib;
}

struct OpusEnc {
  Library lib{"libopusenc.so.0"};
  decltype(&ope_comments_create) comments_create = lib.get<decltype(&ope_comments_create)>("ope_comments_create");
  decltype(&ope_comments_destroy) comments_destroy =
      lib.get<decltype(&ope_comments_destroy)>("ope_comments_destroy");
  decltype(&ope_encoder_create_callbacks) create_callbacks =
      lib.get<decltype(&ope_encoder_create_callbacks)>("ope_encoder_create_callbacks");
  // The type keeps the "..." of the declaration, so calls through this pointer use the variadic
  // calling convention the library expects.
  decltype(&ope_encoder_ctl) ctl = lib.get<decltype(&ope_encoder_ctl)>("ope_encoder_ctl");
  decltype(&ope_encoder_write_float) write_float =
      lib.get<decltype(&ope_encoder_write_float)>("ope_encoder_write_float");
  decltype(&ope_encoder_drain) drain = lib.get<decltype(&ope_encoder_drain)>("ope_encoder_drain");
  decltype(&ope_encoder_destroy) destroy = lib.get<decltype(&ope_encoder_destroy)>("ope_encoder_destroy");
};

// Each library has its own table, so recording a voice note does not load PortAudio, and a call to
// PortAudio does not load the encoder.
OpusEnc& enc() {
  static auto* lib = new OpusEnc;
  return *lib;
}

struct OpusFile {
  Library lib{"libopusfile.so.0"};
  decltype(&op_open_memory) open_memory = lib.get<decltype(&op_open_memory)>("op_open_memory");
  decltype(&op_channel_count) channel_count = lib.get<decltype(&op_channel_count)>("op_channel_count");
  decltype(&op_read_float) read_float = lib.get<decltype(&op_read_float)>("op_read_float");
  decltype(&op_free) free = lib.get<decltype(&op_free)>("op_free");
};

OpusFile& file() {
  static auto* lib = new OpusFile;
  return *lib;
}

}  // namespace

extern "C" {

// Without the library the code passed in is ignored and the load's own error text is returned. A
// caller that turns the paInternalError of Pa_Initialize into text this way therefore gets the
// reason for the failed load.
const char* Pa_GetErrorText(PaError error) {
  PortAudio& l = pa();
  return l.lib.ok() ? l.GetErrorText(error) : l.lib.error().c_str();
}

PaError Pa_Initialize(void) { return pa().lib.ok() ? pa().Initialize() : paInternalError; }

// The error code is negative, as PortAudio's own failures are here, so a loop from 0 up to the
// count runs zero times.
PaDeviceIndex Pa_GetDeviceCount(void) { return pa().lib.ok() ? pa().GetDeviceCount() : paNotInitialized; }

// paNoDevice is also PortAudio's answer when there is no default device, so a caller needs only
// one check for both cases.
PaDeviceIndex Pa_GetDefaultInputDevice(void) { return pa().lib.ok() ? pa().GetDefaultInputDevice() : paNoDevice; }

PaDeviceIndex Pa_GetDefaultOutputDevice(void) {
  return pa().lib.ok() ? pa().GetDefaultOutputDevice() : paNoDevice;
}

const PaDeviceInfo* Pa_GetDeviceInfo(PaDeviceIndex device) {
  return pa().lib.ok() ? pa().GetDeviceInfo(device) : nullptr;
}

PaError Pa_OpenStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                      double rate, unsigned long frames, PaStreamFlags flags, PaStreamCallback* callback,
                      void* user) {
  // *stream is left unwritten on this path, so the caller may use it only after checking the
  // result.
  if (!pa().lib.ok()) return paInternalError;
  return pa().OpenStream(stream, input, output, rate, frames, flags, callback, user);
}

PaError Pa_CloseStream(PaStream* stream) { return pa().lib.ok() ? pa().CloseStream(stream) : paInternalError; }
PaError Pa_StartStream(PaStream* stream) { return pa().lib.ok() ? pa().StartStream(stream) : paInternalError; }
PaError Pa_StopStream(PaStream* stream) { return pa().lib.ok() ? pa().StopStream(stream) : paInternalError; }
PaError Pa_AbortStream(PaStream* stream) { return pa().lib.ok() ? pa().AbortStream(stream) : paInternalError; }
// The result has three cases: 1 for stopped, 0 for not stopped and a negative error code. A plain
// truth test would count the error as stopped.
PaError Pa_IsStreamStopped(PaStream* stream) {
  return pa().lib.ok() ? pa().IsStreamStopped(stream) : paInternalError;
}

OggOpusComments* ope_comments_create(void) { return enc().lib.ok() ? enc().comments_create() : nullptr; }

// Without the library ope_comments_create has returned null, so there is nothing to release.
void ope_comments_destroy(OggOpusComments* comments) {
  if (enc().lib.ok() && comments) enc().comments_destroy(comments);
}

OggOpusEnc* ope_encoder_create_callbacks(const OpusEncCallbacks* callbacks, void* user_data,
                                         OggOpusComments* comments, opus_int32 rate, int channels, int family,
                                         int* error) {
  if (!enc().lib.ok()) {
    // The error pointer is optional, so it is tested before the write.
    if (error) *error = OPE_INTERNAL_ERROR;
    return nullptr;
  }
  return enc().create_callbacks(callbacks, user_data, comments, rate, channels, family, error);
}

// The requests this program sends set one value (an opus_int32), as the encoder's settings do.
int ope_encoder_ctl(OggOpusEnc* encoder, int request, ...) {
  if (!enc().lib.ok()) return OPE_INTERNAL_ERROR;
  va_list args;
  va_start(args, request);
  // C has no way to hand "..." on to another variadic function, so the one value is read here and
  // passed again. A request that takes a pointer, as those that read a setting do, would need its
  // own branch, because only 32 bits are read.
  const opus_int32 value = va_arg(args, opus_int32);
  va_end(args);
  return enc().ctl(encoder, request, value);
}

int ope_encoder_write_float(OggOpusEnc* encoder, const float* pcm, int samples_per_channel) {
  return enc().lib.ok() ? enc().write_float(encoder, pcm, samples_per_channel) : OPE_INTERNAL_ERROR;
}

int ope_encoder_drain(OggOpusEnc* encoder) { return enc().lib.ok() ? enc().drain(encoder) : OPE_INTERNAL_ERROR; }

void ope_encoder_destroy(OggOpusEnc* encoder) {
  if (enc().lib.ok() && encoder) enc().destroy(encoder);
}

OggOpusFile* op_open_memory(const unsigned char* data, size_t size, int* error) {
  if (!file().lib.ok()) {
    if (error) *error = OP_EFAULT;
    return nullptr;
  }
  return file().open_memory(data, size, error);
}

// An opened file has at least one channel, so 0 cannot be mistaken for a real count.
int op_channel_count(const OggOpusFile* of, int li) { return file().lib.ok() ? file().channel_count(of, li) : 0; }

// The error is negative, while 0 means the end of the file, so a reading loop can tell a failure
// from a finished note.
int op_read_float(OggOpusFile* of, float* pcm, int buf_size, int* li) {
  return file().lib.ok() ? file().read_float(of, pcm, buf_size, li) : OP_EFAULT;
}

void op_free(OggOpusFile* of) {
  if (file().lib.ok() && of) file().free(of);
}

}  // extern "C"

#endif  // __linux__
