#pragma once
// The platform layer: small interfaces over what differs between operating systems, each with
// the implementation for the platform being built.
