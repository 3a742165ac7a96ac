// The printing boundary: the system's print queues (CUPS, through Qt
// PrintSupport for listing, measuring and the page-setup dialog, and libcups
// for handing a finished job to a queue) and the "PDF file" destination.
//
// A job is drawn with QPainter into a PDF held in memory (QPdfWriter on a
// buffer); only when the whole document is done is it delivered: written to
// the user's file through platform/fs (a temporary file beside it renamed
// into place, so a failed write never leaves a half-written PDF under the
// user's name) or sent to the queue as one PDF document. An aborted job
// delivers nothing.
//
// Queue names are the system's (UTF-16 here; the callers convert to CP932).
// The server is the one libcups finds (the CUPS_SERVER environment variable,
// else the local default). UI thread only; needs a QGuiApplication.
#pragma once
#include <QByteArray>
#include <QPageLayout>
#include <QPageSize>
#include <QBrush>
#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "platform/text/qt/TextFont.h"

class QPainter;
class QPdfWriter;
class QBuffer;
class QWidget;

namespace printq {

// The name under which the PDF-file destination is listed. A CUPS queue
// name can hold no space, so it never meets a queue of that name.
inline constexpr const char16_t* kPdfFileDestination = u"PDF file";
// Resolution of the PDF-file destination (dots per inch).
inline constexpr int kPdfFileDpi = 600;

// The settings a job is printed with (the "device mode").
struct JobSettings {
    QPageSize pageSize{QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    bool colour = true;
};

// What a queue does with a sheet, in its own device pixels.
struct DeviceCaps {
    int dpiX = 0, dpiY = 0;
    int physicalWidth = 0, physicalHeight = 0;  // the whole sheet
    int offsetX = 0, offsetY = 0;               // unprintable edge, left / top
    int printableWidth = 0, printableHeight = 0;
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

// The system's page-setup dialog for the queue on settings (paper,
// orientation). 1 confirmed (settings changed), 0 cancelled, -1 no such
// queue.
int ShowPageSetup(QWidget* parent, const QString& queue, JobSettings* settings);

// One page of a job as it is drawn: a paint device that keeps every drawing
// call with the painter's state at that moment (pen, brush, font,
// transform, clip, hints, opacity) and plays them on the job's painter once
// the page is finished. It tells its painter the queue's resolution and
// printable area, so that fonts given in points and the device-pixel layout
// come out on paper as drawn; glyph runs stay glyphs (and so text in the
// PDF), unlike in a QPicture, which keeps them as outlines only.
class PageRecordEngine;
class PagePicture : public QPaintDevice, public textqt::GlyphRunDevice {
public:
    explicit PagePicture(const DeviceCaps& caps);
    ~PagePicture() override;
    PagePicture(const PagePicture&) = delete;
    PagePicture& operator=(const PagePicture&) = delete;

    QPaintEngine* paintEngine() const override;
    void drawGlyphRun(QPainter& painter, const QPointF& pos, const QGlyphRun& run) override;
    // Plays the page on painter, in the painter's current coordinates.
    void play(QPainter& painter) const;
    // The number of drawing calls kept.
    int size() const { return static_cast<int>(ops_.size()); }

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    friend class PageRecordEngine;
    struct State {
        QPen pen;
        QBrush brush;
        QPointF brushOrigin;
        QBrush background;
        Qt::BGMode backgroundMode = Qt::TransparentMode;
        QFont font;
        QTransform transform;
        bool clipping = false;
        QPainterPath clip;
        QPainter::RenderHints hints;
        QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
        qreal opacity = 1.0;
    };
    struct Op {
        State state;
        std::function<void(QPainter&)> draw;
    };
    void Record(const QPainter& painter, std::function<void(QPainter&)> draw);

    DeviceCaps caps_;
    std::vector<Op> ops_;
    std::unique_ptr<PageRecordEngine> engine_;
};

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
    // corner and draws in device pixels. kJobNoQueue / kJobRefused when the
    // queue is gone or refuses jobs, kJobWriteFailed for a PDF path that
    // cannot be named.
    int Open(const QString& queue, const std::string& pdfPath, const JobSettings& settings,
             const DeviceCaps& caps, const QString& title);
    // Adds a finished page (a picture drawn at caps' resolution).
    int AddPage(const PagePicture& page);
    // Delivers the document and closes the job.
    int Finish();
    // Closes the job and delivers nothing.
    void Abort();
    bool IsOpen() const { return open_; }
    int PageCount() const { return pages_; }
    // The PDF of the last finished job (for tests and diagnosis).
    const QByteArray& LastDocument() const { return lastDocument_; }

private:
    int Deliver(const QByteArray& pdf);

    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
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

// Hands a PDF document to the queue as one job. The job id (> 0), or 0 when
// the queue refused it (*error, when given, gets the server's reason).
int SubmitPdf(const QString& queue, const QString& title, const JobSettings& settings,
              const QByteArray& pdf, QString* error = nullptr);

}  // namespace printq
