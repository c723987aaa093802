// Short English names of the library's event codes, for the host program's
// event lines. Each name is the code's constant in avuKit.h without the
// "AVU_EVENT_" prefix, in lower case, with "-" for "_" (AVU_EVENT_PLAY_END
// is "play-end"), so that a reader can find the code in the header.
#pragma once

namespace avuhost {

struct EventName {
  int code;
  const char* name;
};

// Every code of the header's event enumeration, in the header's order.
const EventName* EventNamesBegin();
const EventName* EventNamesEnd();

// The name of a code; "unknown" for a code the header does not list.
const char* EventNameOf(int code);

}  // namespace avuhost
