#pragma once

namespace vemra::plugin {

// The whole program: "--age-plugin=recipient-v1|identity-v1" for age, or the
// "keygen" and "recipients" commands. Returns the exit status.
int pluginMain(int argc, char** argv);

}  // namespace vemra::plugin
