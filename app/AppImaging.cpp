/*
 * Forwards the application's start and stop to the imaging library.
 */
#include "app/AppImaging.h"

#include "dib/DibImage.h"

void AppImagingStartup() { ImagingStartup(nullptr); }
void AppImagingShutdown() { ImagingShutdown(); }
