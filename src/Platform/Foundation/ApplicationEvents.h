#pragma once
// Turns the application's activation changes into the did-become-active and
// did-resign-active notifications. start() is idempotent; main thread.
namespace ApplicationEvents {
void start();
}
