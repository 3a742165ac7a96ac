// The printing boundary: the system's print queues (CUPS, through Qt
// PrintSupport for listing and measuring, and libcups
// for handing a finished job to a queue) and the PDF-file destination.
//
// A job's pages are recorded as they are drawn (PagePicture.h) and written
// into a PDF held in memory by cairo, their text as the text printed and
// their fonts embedded; only when the whole document is done is it
// delivered: written to the user's file through platform/fs (a temporary
// file beside it renamed into place, so a failed write never leaves a
// half-written PDF under the user's name; a folder where that file cannot
// be made refuses the job when it opens) or sent to the queue as one PDF
// document. A queue's job carries the colour mode and the queue turns a
// monochrome job grey; a monochrome PDF file has its pages written grey.
// An aborted job delivers nothing, and so does a job one of whose pages
// could not be drawn or written.
//
// Queue names are the system's (UTF-16 here; the callers convert to CP932).
// The server is the one libcups finds (the CUPS_SERVER environment variable,
// else the local default). UI thread only; needs a QGuiApplication.
#pragma once
#include <QByteArray>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

#include "platform/print/PagePicture.h"

typedef struct _cairo_surface cairo_surface_t;

namespace printq {

// The name under which the PDF-file destination is listed and selected. A
// CUPS queue name can hold no space, so it never meets a queue of that name.
inline constexpr const char16_t* kPdfFileDestination = u"PDF ファイル";
// The name it had before; selecting it still selects the destination.
inline constexpr const char16_t* kPdfFileDestinationOld = u"PDF file";

// The settings a job is printed with (the "device mode").
struct JobSettings {
    QPageSize pageSize{QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    bool colour = true;
};

// Names of the queues in the system's order, and the default queue's name
// ("" when there is none).
QStringList ListQueues(QString* defaultName);
bool QueueExists(const QString& queue);
// Whether the queue takes jobs now (false for a missing or rejecting queue).
bool QueueAccepting(const QString& queue);
bool IsPdfFileDestination(const QString& name);

// The queue's own default settings. false when the queue cannot be found.
bool DefaultSettings(const QString& queue, JobSettings* out);
// Measures the sheet of the settings on the queue (the PDF-file destination
// has no unprintable edge and prints at kPdfFileDpi). false when the queue
// is gone or gives no sheet.
bool Measure(const QString& queue, const JobSettings& settings, DeviceCaps* out);


// Result codes of a print job.
enum JobResult : int {
    kJobOk = 0,
    kJobNoQueue = 1,     // the queue is gone
    kJobRefused = 2,     // the queue does not take the job (rejecting, stopped, failed submission)
    kJobWriteFailed = 3, // the PDF file could not be written (disk full, no right, bad name)
    kJobNotOpen = 4,     // no job is open
    kJobEmpty = 5,       // no page was finished: nothing delivered
};

// One job: pages drawn with a painter, delivered whole by Finish.
class PrintJob {
public:
    PrintJob();
    ~PrintJob();  // aborts an open job
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // Opens a job for the queue, or for the PDF-file destination with
    // pdfPath (CP932) as its file. caps must be the queue's measurement of
    // settings: the painter of a page has its origin at the printable
    // corner and draws in device pixels. creator names the program that
    // prints (the document's Creator). kJobNoQueue / kJobRefused when the
    // queue is gone or refuses jobs, kJobWriteFailed for a PDF path that
    // cannot be named or whose folder takes no new file (see
    // CanWriteFileReplacing).
    int Open(const QString& queue, const std::string& pdfPath, const JobSettings& settings,
             const DeviceCaps& caps, const QString& title, const QString& creator);
    // Adds a finished page (a picture drawn at caps' resolution).
    // kJobWriteFailed when the page cannot be drawn or written into the
    // document (so also for every page after such a one); the job then
    // delivers nothing.
    int AddPage(const PagePicture& page);
    // Delivers the document and closes the job; kJobWriteFailed without
    // delivering anything when a page failed.
    int Finish();
    // Closes the job and delivers nothing.
    void Abort();
    bool IsOpen() const { return open_; }
    int PageCount() const { return pages_; }
    // The PDF of the last finished job (for tests and diagnosis).
    const QByteArray& LastDocument() const { return lastDocument_; }

private:
    int Deliver(const QByteArray& pdf);
    void CloseSurface();
    friend struct PdfStream;

    cairo_surface_t* surface_ = nullptr;
    QByteArray document_;  // the PDF written so far
    bool writeFails_ = false;
    bool pageFailed_ = false;  // a page could not go into the document
    int pagesHanded_ = 0;      // AddPage calls of the job
    DeviceCaps caps_;
    QString queue_;
    std::string pdfPath_;
    JobSettings settings_;
    QString title_;
    QByteArray lastDocument_;
    bool open_ = false;
    int pages_ = 0;
};

// Writes bytes to path (CP932) by a temporary file in the same folder that
// is renamed into place; on any failure the temporary file is removed and
// an existing file of that name is left as it was. true when written.
bool WriteFileReplacing(const std::string& path, const QByteArray& bytes);
// Whether WriteFileReplacing's temporary file for path can be made: it is
// made and removed again (one that cannot be removed is left for the write
// to empty and rename); a file at path is not touched.
bool CanWriteFileReplacing(const std::string& path);

namespace fault {
// Test seam: from the n-th page of a job on (1 is the first) the document
// cannot be written, as when memory runs out; 0 ends it.
void FailPagesFrom(int n);
// Test seam: every page handed to a job's AddPage is first offered to draw
// (with its number in the job, 1 for the first, and a painter on a page of
// the job's caps), and what it draws goes onto the page after the page's
// own drawing. An empty function ends it.
void DrawOverPages(std::function<void(int page, QPainter& painter)> draw);
}  // namespace fault

// Hands a PDF document to the queue as one job. The job id (> 0), or 0 when
// the queue refused it (*error, when given, gets the server's reason).
int SubmitPdf(const QString& queue, const QString& title, const JobSettings& settings,
              const QByteArray& pdf, QString* error = nullptr);

}  // namespace printq
