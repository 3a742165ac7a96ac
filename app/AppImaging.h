// The imaging library's start and stop for the application (kept apart from
// the colour controls, whose header declares the same colour names).
#pragma once

void AppImagingStartup();
void AppImagingShutdown();
