// How a channel uses its file.
#ifndef SKEV_HOST_CHANNEL_MODE_H_
#define SKEV_HOST_CHANNEL_MODE_H_

namespace skev {

enum class ChannelMode {
  Input,   // the existing file is read line by line
  Output,  // the file is created or emptied, then written line by line
};

}  // namespace skev

#endif  // SKEV_HOST_CHANNEL_MODE_H_
