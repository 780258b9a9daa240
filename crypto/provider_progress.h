// Beyond the platform's operations, on our provider alone: a callback that
// RSA key generation calls as it works (Nettle's progress callback: a
// character for each candidate tried, as rsa_generate_keypair documents), so
// that a program can show that work goes on. Null: none. For the calling
// thread's generations.
#pragma once

using ProviderProgress = void (*)(void* context, int step);

void setProviderProgress(ProviderProgress progress, void* context);
