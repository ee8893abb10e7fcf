// `medsettle help TOPIC` for what is not one command: passwords and exit
// statuses.
#pragma once

namespace cli {

// The text of a topic, or nullptr when `name` is none.
const char *HelpTopic(const char *name);

}  // namespace cli
