#pragma once
// The widgets and windows of the player.
