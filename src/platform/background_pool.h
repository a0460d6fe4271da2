#pragma once

class QThreadPool;

// The threads of long work started from the window: reads, geometry, pictures, checks of
// picked photos, conversions, mail. Not Qt's global pool: Qt's painter splits large fills
// and scales over that one and waits for them on the window's thread, so work queued there
// would hold up the paint. Half the processors, so that the window keeps the rest.
QThreadPool* backgroundPool();
