// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mainfrm.h"

#include "app/aboutfrm.h"
#include "app/application.h"
#include "app/colorpanel.h"
#include "app/glyphs.h"
#include "app/logging.h"
#include "app/pluginfolderconsent.h"
#include "app/pluginlist.h"
#include "app/qttimerwatcher.h"
#include "app/schedulefilemenu.h"
#include "plugins/pluginfolders.h"
#include "schedule/channelfields.h"
#include "schedule/editor.h"
#include "support/contrast.h"
#include "support/functions.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QLoggingCategory>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <functional>
#include <limits>
#include <map>

Tmainform* mainform = nullptr;
lumivo::Taboutform* aboutform = nullptr;

namespace lumivo {

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetBrushColor(const QColor& color)
{
    if (brush_ == color) return;
    brush_ = color;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (width() > 2 && height() > 2) painter.fillRect(rect().adjusted(1, 1, -1, -1), brush_);
}

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TPaintBox::CopyFrom(const QImage& image)
{
    image_ = image.copy(0, 0, width(), height());
    update();
}

void TPaintBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (image_.isNull())
        painter.fillRect(rect(), palette().window());
    else
        painter.drawImage(0, 0, image_);
}

namespace {

// Hands the painting of each list item to the window's draw handler.
class TTimeEntryDelegate : public QStyledItemDelegate {
public:
    TTimeEntryDelegate(Tmainform* form, QListWidget* list) : QStyledItemDelegate(list), form_(form), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        form_->timeentrylistboxDrawItem(list_, index.row(), option.rect, option.state, painter);
        painter->restore();
        if (option.state & QStyle::State_HasFocus) {
            // The classic dotted focus frame, drawn so that it shows on every item colour.
            painter->save();
            painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            painter->setPen(QPen(Qt::white, 1, Qt::DotLine));
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // No width of its own: the view stretches each item over its viewport, which narrows
        // when the vertical scroll bar comes, so no horizontal one follows.
        return {0, ItemHeight};
    }

    static constexpr int ItemHeight = 13;
    static constexpr int TextIndent = 3;

private:
    Tmainform* form_;
    QListWidget* list_;
};

QString Str(const std::string& text) { return QString::fromStdString(text); }

// What each effect does and what its setting means, for the tool tips of the "Effekt:" fields.
struct TEffectHelp {
    TEffectKind kind;
    const char* effect;
    const char* param;
};

constexpr TEffectHelp EffectHelp[] = {
    {TEffectKind::None, "Kein Effekt: die Lampengruppe blendet in der Einblendzeit gleichmäßig zur Farbe über.", ""},
    {TEffectKind::Houses,
     "Häuser: jede Leuchte der Gruppe schaltet zu ihrem eigenen, zufälligen Zeitpunkt innerhalb der "
     "Einblendzeit auf die Farbe um; einige Leuchten können dunkel bleiben. Mit Schwarz gehen die Leuchten "
     "ebenso nacheinander aus.",
     "Wie viele Leuchten der Gruppe dunkel bleiben, in Prozent (0 bis 100)"},
    {TEffectKind::Television,
     "Fernseher: das bläuliche Flackern eines Bildschirms. Es flackert in Echtzeit, bei jeder "
     "Geschwindigkeit gleich.",
     "Wie stark das Licht flackert: bei 70 % sinkt es bis auf 30 % der Farbe (0 bis 100)"},
    {TEffectKind::Fire,
     "Feuer: das Flackern eines Feuers oder einer Kerze, röter, wenn es dunkler wird. Es flackert in Echtzeit, "
     "bei jeder Geschwindigkeit gleich.",
     "Wie stark das Feuer flackert: bei 60 % sinkt es bis auf 40 % der Farbe (0 bis 100)"},
    {TEffectKind::Welding,
     "Schweißen: Folgen greller Blitze in der Farbe des Ereignisses, dazwischen dunkel. Sie flackern in "
     "Echtzeit, bei jeder Geschwindigkeit gleich.",
     "Alle wie viele Sekunden eine Folge von Blitzen kommt (1 bis 600)"},
    {TEffectKind::Storm,
     "Gewitter: die Farbe des Ereignisses als Himmel, dazu in zufälligen Abständen von Sekunden fast weiße "
     "Blitze über die Leuchten der Gruppe. Sie kommen in Echtzeit, bei jeder Geschwindigkeit gleich.",
     "Alle wie viele Sekunden es blitzt, mit einem bis drei Blitzen (1 bis 600)"},
    {TEffectKind::Neon,
     "Neonröhre: eine Leuchtstoffröhre flackert einige Male und leuchtet dann ruhig. Sie flackert in "
     "Echtzeit, bei jeder Geschwindigkeit gleich.",
     "Wie oft die Röhre flackert, bevor sie ruhig leuchtet (0 bis 20)"},
    {TEffectKind::Sodium,
     "Natriumdampf: die Lampe wärmt sich in der Einblendzeit von einem schwachen Rot zur Farbe des "
     "Ereignisses auf.",
     "Wie hell die Lampe am Anfang rot glimmt, in Prozent der Helligkeit der Farbe (0 bis 100)"},
};

const TEffectHelp& HelpFor(TEffectKind kind)
{
    for (const TEffectHelp& help : EffectHelp)
        if (help.kind == kind) return help;
    return EffectHelp[0];
}

constexpr const char* SeedLabel = "Zufall";

// A save refused because the seed field holds no number from 0 to 4294967295.
class EEffectSeedError : public Exception {
public:
    using Exception::Exception;
};

// The seed field is the window's own: the rest is checked first, on a copy, so that the box
// names the first field at fault in the order the other fields are checked.
void CheckEffectSeed(const QString& text, const TTimeEntries& entries, int k, const TEntryFields& fields,
                     const TChannelFields& channels, const TEffectFields& effect)
{
    bool ok = false;
    const qulonglong seed = text.toULongLong(&ok);
    if (ok && seed <= std::numeric_limits<uint32_t>::max()) return;
    TTimeEntries scratch = entries;
    SaveTimeEntryWithChannels(scratch, k, fields, channels, effect);
    const std::string label = std::string("Effekt „") + EffectInfo(effect.kind).name + "“, " + SeedLabel;
    if (text.trimmed().isEmpty()) throw EEffectSeedError(label + ": Bitte einen Wert eingeben.");
    throw EEffectSeedError(label + ": Der Wert muss zwischen 0 und 4294967295 liegen.");
}

constexpr const char* SeedHelp =
    "Der Zufallswert des Effekts (0 bis 4294967295): derselbe Wert gibt bei jedem Lauf dasselbe Bild";

// Marks the window's own schedule commands, so their notification leaves the list to them.
struct TOwnEdit {
    explicit TOwnEdit(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~TOwnEdit() { flag_ = was_; }
    bool& flag_;
    bool was_;
};
std::string Utf8(const QString& text) { return text.toStdString(); }

template <typename Widget>
Widget* Place(Widget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* MakeLabel(QWidget* parent, int left, int top, const QString& text, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    label->setContentsMargins(0, 0, 0, 0);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QPushButton* MakeButton(QWidget* parent, const QString& text, int left, int top, int width, int height,
                        bool enabled = true)
{
    auto* button = Place(new QPushButton(text, parent), left, top, width, height);
    button->setEnabled(enabled);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* MakeEdit(QWidget* parent, int left, int top, int width, int height)
{
    auto* edit = Place(new QLineEdit(parent), left, top, width, height);
    edit->setTextMargins(0, 0, 0, 0);
    return edit;
}

QScrollBar* MakeScrollBar(QWidget* parent, int left, int top, int width, int height, int min, int max, int pos,
                          int step)
{
    auto* bar = Place(new QScrollBar(Qt::Horizontal, parent), left, top, width, height);
    bar->setRange(min, max);
    bar->setValue(pos);
    bar->setPageStep(step);
    bar->setSingleStep(step);
    bar->setFocusPolicy(Qt::StrongFocus);
    return bar;
}

}  // namespace
}  // namespace lumivo

using namespace lumivo;

namespace {
std::unique_ptr<TPlayerRig> OwnRig(QWidget*) { return std::make_unique<TPlayerRig>(); }
}  // namespace

Tmainform::Tmainform(QWidget* parent) : Tmainform(*OwnRig(parent).release(), parent)
{
    ownrig_.reset(&rig);
}

Tmainform::Tmainform(TPlayerRig& rig_, QWidget* parent)
    : QWidget(parent), rig(rig_), player(rig_.player), plugin(rig_.host)
{
    setWindowTitle(QStringLiteral("Lumivo"));
    setWindowIcon(LumivoProgramIcon());
    setFixedSize(617, 521);
    BuildControls();

    // Both timers run from the moment the window is built; their events wait for the loop.
    timer1 = std::make_unique<THighResTimer>(QtHRWatcherFactory());
    // The timer is no QObject, so its ticks come with no sender. They come in batches: the
    // loop wakes when an output slot or a status poll is due, and before any other event.
    timer1->SetOnTicks(
        [this](THighResTimer*, uint32_t periods) {
            timer1periods = periods;
            timer1Timer(nullptr);
        },
        [this] { return player.TicksUntilDue(timer1->CatchUpLimit()); });
    timer1catchup = std::make_unique<TTickCatchUp>(*timer1);
    timer1->SetInterval(1);
    timer1->SetAccuracy(0);
    RunHandler([this] { StartHRTimer(*timer1); });
    timer2 = new QTimer(this);
    timer2->setInterval(100);
    connect(timer2, &QTimer::timeout, this, [this] { RunHandler([this] { timer2Timer(timer2); }); });
    timer2->start();

    // What the host loads or refuses goes to the log.
    if (!rig.output.log)
        rig.output.log = [](const std::string& line) { qCInfo(lcPlugins).noquote() << QString::fromStdString(line); };
    FormCreate(this);
}

Tmainform::~Tmainform()
{
    // No tick may reach a half-destroyed window.
    timer1catchup.reset();
    timer1.reset();
    player.Unsubscribe(observer_);
    player.ReleaseOutput();
    // A player of its own goes with the window; the members that refer to it are not used again.
    ownrig_.reset();
}

void Tmainform::BuildControls()
{
    GroupBox1 = Place(new QGroupBox(QStringLiteral(" DMX512-Interface "), this), 8, 8, 409, 129);
    GroupBox2 = Place(new QGroupBox(QStringLiteral(" Sonstiges "), this), 424, 8, 185, 129);
    GroupBox3 = Place(new QGroupBox(QStringLiteral(" Zeitsteuerung "), this), 8, 144, 601, 369);

    BuildInterfaceBox();
    BuildMiscBox();
    BuildScheduleEditor();
    BuildClockControls();
    SetTabOrder();
    ConnectHandlers();
}

// " DMX512-Interface ": the plug-in list and its buttons.
void Tmainform::BuildInterfaceBox()
{
    interface_con_btn = MakeButton(GroupBox1, QStringLiteral("Verbinden"), 8, 24, 105, 25);
    interface_cfg_btn = MakeButton(GroupBox1, QStringLiteral("Konfiguration"), 184, 56, 105, 25, false);
    interface_discon_btn = MakeButton(GroupBox1, QStringLiteral("Trennen"), 8, 56, 105, 25, false);
    interface_info_btn = MakeButton(GroupBox1, QStringLiteral("Info"), 296, 56, 105, 25, false);
    interface_list_box = Place(new QComboBox(GroupBox1), 120, 24, 281, 21);
    interface_list_box->setFocusPolicy(Qt::StrongFocus);
    Label1 = MakeLabel(GroupBox1, 8, 88, QStringLiteral("Verbundenes Interface-Plugin:"));
    interface_lbl = MakeLabel(GroupBox1, 8, 104, QStringLiteral("Nicht verbunden..."), true);
    outputstatuslabel = MakeLabel(GroupBox1, 8, 104, QString());
    outputstatuslabel->hide();
}

// " Sonstiges ": output mode and About.
void Tmainform::BuildMiscBox()
{
    use16bitcheckbox = Place(new QCheckBox(QStringLiteral("16-Bit-LED-Modus"), GroupBox2), 8, 24, 169, 17);
    Button1 = MakeButton(GroupBox2, QStringLiteral("Info"), 8, 96, 171, 25);
    schedulefile = new TScheduleFileMenu(player, *this, GroupBox2);
}

// The upper half of " Zeitsteuerung ": the entry list and the fields of the selected entry.
void Tmainform::BuildScheduleEditor()
{
    Label4 = MakeLabel(GroupBox3, 8, 24, QStringLiteral("Ereignisse:"));
    timeentrylistbox = Place(new QListWidget(GroupBox3), 8, 40, 161, 113);
    timeentrylistbox->setSelectionMode(QAbstractItemView::SingleSelection);
    timeentrylistbox->setUniformItemSizes(true);
    timeentrylistbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    timeentrylistbox->setItemDelegate(new TTimeEntryDelegate(this, timeentrylistbox));
    timeentrylistbox->installEventFilter(this);
    addnewentrybtn = Place(new QToolButton(GroupBox3), 8, 160, 25, 25);
    addnewentrybtn->setIcon(QIcon(AddGlyph()));
    addnewentrybtn->setFocusPolicy(Qt::NoFocus);
    addnewentrybtn->setToolTip(QStringLiteral("Neues Ereignis anlegen"));
    addnewentrybtn->setAccessibleName(QStringLiteral("Ereignis hinzufügen"));
    deleteentrybtn = Place(new QToolButton(GroupBox3), 40, 160, 25, 25);
    deleteentrybtn->setIcon(QIcon(DeleteGlyph()));
    deleteentrybtn->setFocusPolicy(Qt::NoFocus);
    deleteentrybtn->setToolTip(QStringLiteral("Ausgewähltes Ereignis löschen (Entf)"));
    deleteentrybtn->setAccessibleName(QStringLiteral("Ereignis löschen"));
    Label5 = MakeLabel(GroupBox3, 176, 24, QStringLiteral("Name:"));
    timeentry_name_edit = MakeEdit(GroupBox3, 176, 40, 129, 21);
    timeentry_name_edit->setMaxLength(MaxNameLength);  // what the field shows is what a save stores
    Label6 = MakeLabel(GroupBox3, 176, 64, QStringLiteral("Startzeit:"));
    timeentry_time_h_edit = MakeEdit(GroupBox3, 176, 80, 25, 21);
    Label9 = MakeLabel(GroupBox3, 203, 82, QStringLiteral("h"));
    timeentry_time_min_edit = MakeEdit(GroupBox3, 216, 80, 25, 21);
    Label13 = MakeLabel(GroupBox3, 243, 82, QStringLiteral("min"));
    Label8 = MakeLabel(GroupBox3, 176, 104, QStringLiteral("Einblendzeit:"));
    timeentry_fadein_h_edit = MakeEdit(GroupBox3, 176, 120, 25, 21);
    Label15 = MakeLabel(GroupBox3, 203, 122, QStringLiteral("h"));
    timeentry_fadein_min_edit = MakeEdit(GroupBox3, 216, 120, 25, 21);
    Label16 = MakeLabel(GroupBox3, 243, 122, QStringLiteral("min"));
    timeentry_colorpanel = new TColorPanel(GroupBox3);
    timeentry_colorpanel->move(312, 24);
    timeentry_save_btn = MakeButton(GroupBox3, QStringLiteral("Änderungen speichern"), 176, 160, 129, 25);
    // The lamp group of the entry, right of the colour panel.
    Label18 = MakeLabel(GroupBox3, 472, 24, QStringLiteral("Kanäle:"));
    timeentry_channels_edit = MakeEdit(GroupBox3, 472, 40, 121, 21);
    timeentry_channels_edit->setToolTip(
        QStringLiteral("Die Kanäle der Lampengruppe, z. B. „1, 2, 3“ oder „10-21“; bei RGB-Leuchten je drei "
                       "Kanäle (Rot, Grün, Blau) einer Leuchte nacheinander"));
    timeentry_channels_edit->setAccessibleName(QStringLiteral("Kanäle"));
    Label19 = MakeLabel(GroupBox3, 472, 64, QStringLiteral("Leuchten:"));
    timeentry_lampkind_box = Place(new QComboBox(GroupBox3), 472, 80, 121, 21);
    timeentry_lampkind_box->addItem(Str(LampKindName(TLampKind::Rgb)));
    timeentry_lampkind_box->addItem(Str(LampKindName(TLampKind::Single)));
    timeentry_lampkind_box->setToolTip(
        QStringLiteral("RGB-Leuchten: drei Kanäle je Leuchte. Einfarbige Leuchten: ein Kanal je Leuchte, "
                       "mit der Helligkeit der Farbe (dem größten Wert von Rot, Grün und Blau)"));
    timeentry_lampkind_box->setAccessibleName(QStringLiteral("Art der Leuchten"));
    // The effect, below the lamp group; its setting and seed only while one is chosen.
    Label20 = MakeLabel(GroupBox3, 472, 104, QStringLiteral("Effekt:"));
    timeentry_effect_box = Place(new QComboBox(GroupBox3), 472, 120, 121, 21);
    for (const TEffectInfo& info : Effects()) {
        timeentry_effect_box->addItem(Str(info.name), static_cast<int>(info.kind));
        timeentry_effect_box->setItemData(timeentry_effect_box->count() - 1,
                                          QString::fromUtf8(HelpFor(info.kind).effect), Qt::ToolTipRole);
    }
    timeentry_effect_box->setAccessibleName(QStringLiteral("Effekt"));
    // Label and field on one line each, the fields flush with the column's right edge.
    Label21 = MakeLabel(GroupBox3, 472, 147, QString());
    timeentry_effectparam_edit = MakeEdit(GroupBox3, 568, 145, 25, 21);
    timeentry_effectparam_edit->setMaxLength(5);
    Label22 = MakeLabel(GroupBox3, 472, 172, QString::fromUtf8(SeedLabel) + QLatin1Char(':'));
    timeentry_effectseed_edit = MakeEdit(GroupBox3, 523, 170, 70, 21);
    timeentry_effectseed_edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), timeentry_effectseed_edit));
    timeentry_effectseed_edit->setToolTip(QString::fromUtf8(SeedHelp));
    timeentry_effectseed_edit->setAccessibleName(QStringLiteral("Zufallswert des Effekts"));
    ShowEffectKind(TEffectKind::None);
}

// The lower half of " Zeitsteuerung ": speed, time, day preview, Start/Stop and the current values.
void Tmainform::BuildClockControls()
{
    Shape2 = Place(new TShape(GroupBox3), 8, 200, 585, 1);
    Label3 = MakeLabel(GroupBox3, 8, 216, QStringLiteral("Zeit-Beschleunigung im Verhältnis zur Realität:"));
    ScrollBar1 = MakeScrollBar(GroupBox3, 8, 232, 249, 17, MinSpeed, MaxSpeed, DefaultSpeed, 1);
    Label10 = MakeLabel(GroupBox3, 264, 232, QStringLiteral("x1000"));
    Label11 = MakeLabel(GroupBox3, 8, 256, QStringLiteral("Aktuelle Uhrzeit:"));
    Label12 = MakeLabel(GroupBox3, 96, 256, QStringLiteral("0"), true);
    clocklabel = MakeLabel(GroupBox3, 8, 276, QString());
    clocklabel->setVisible(false);
    PaintBox1 = Place(new TPaintBox(GroupBox3), 8, 272, PreviewWidth, PreviewHeight);
    ScrollBar2 = MakeScrollBar(GroupBox3, 8, 312, 297, 17, 0, TimeBarMax, 0, 3600);
    ScrollBar2->installEventFilter(this);
    ScrollBar1->installEventFilter(this);
    PngBitBtn1 = MakeButton(GroupBox3, QStringLiteral("Start"), 8, 336, 75, 25);
    PngBitBtn1->setIcon(QIcon(StartGlyph()));
    PngBitBtn1->setToolTip(QStringLiteral("Uhr starten: der Tagesablauf läuft"));
    PngBitBtn1->setAccessibleName(QStringLiteral("Uhr starten"));
    PngBitBtn2 = MakeButton(GroupBox3, QStringLiteral("Stop"), 88, 336, 75, 25);
    PngBitBtn2->setIcon(QIcon(StopGlyph()));
    PngBitBtn2->setToolTip(QStringLiteral("Uhr anhalten: das Licht bleibt, wie es ist"));
    PngBitBtn2->setAccessibleName(QStringLiteral("Uhr anhalten"));
    Label14 = MakeLabel(GroupBox3, 312, 216, QStringLiteral("Vorschau:"));
    Shape1 = Place(new TShape(GroupBox3), 312, 232, 281, 89);
    Label7 = MakeLabel(GroupBox3, 312, 328, QStringLiteral("..."));
    Label17 = MakeLabel(GroupBox3, 312, 344, QStringLiteral("..."));
}

void Tmainform::SetTabOrder()
{
    // The entry's fields in the order the eye reads them, so typed times land where meant.
    QWidget* const order[] = {interface_con_btn, interface_cfg_btn, interface_discon_btn, interface_info_btn,
                              interface_list_box, use16bitcheckbox, schedulefile->Button(), Button1,
                              timeentrylistbox, timeentry_name_edit, timeentry_time_h_edit,
                              timeentry_time_min_edit, timeentry_fadein_h_edit, timeentry_fadein_min_edit,
                              timeentry_channels_edit, timeentry_lampkind_box, timeentry_effect_box,
                              timeentry_effectparam_edit, timeentry_effectseed_edit, timeentry_colorpanel,
                              timeentry_save_btn, ScrollBar1, ScrollBar2, PngBitBtn1,
                              PngBitBtn2};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void Tmainform::ConnectHandlers()
{
    const auto handler = [](auto fn) { return [fn] { RunHandler(fn); }; };

    connect(interface_con_btn, &QPushButton::clicked, this, handler([this] { interface_con_btnClick(interface_con_btn); }));
    connect(interface_cfg_btn, &QPushButton::clicked, this, handler([this] { interface_cfg_btnClick(interface_cfg_btn); }));
    connect(interface_discon_btn, &QPushButton::clicked, this,
            handler([this] { interface_discon_btnClick(interface_discon_btn); }));
    connect(interface_info_btn, &QPushButton::clicked, this,
            handler([this] { interface_info_btnClick(interface_info_btn); }));
    connect(Button1, &QPushButton::clicked, this, handler([this] { Button1Click(Button1); }));
    connect(timeentrylistbox, &QListWidget::itemSelectionChanged, this,
            handler([this] { timeentrylistboxClick(timeentrylistbox); }));
    connect(addnewentrybtn, &QToolButton::clicked, this, handler([this] { addnewentrybtnClick(addnewentrybtn); }));
    connect(deleteentrybtn, &QToolButton::clicked, this, handler([this] { deleteentrybtnClick(deleteentrybtn); }));
    connect(timeentry_save_btn, &QPushButton::clicked, this,
            handler([this] { timeentry_save_btnClick(timeentry_save_btn); }));
    // Enter in any field of the entry saves, as the button does.
    for (QLineEdit* edit : {timeentry_name_edit, timeentry_time_h_edit, timeentry_time_min_edit,
                            timeentry_fadein_h_edit, timeentry_fadein_min_edit, timeentry_channels_edit,
                            timeentry_effectparam_edit, timeentry_effectseed_edit})
        connect(edit, &QLineEdit::returnPressed, this,
                handler([this] { timeentry_save_btnClick(timeentry_save_btn); }));
    // Only the user's choice: the window sets the box with its signals blocked.
    connect(timeentry_effect_box, &QComboBox::currentIndexChanged, this,
            handler([this] { timeentry_effect_boxChange(timeentry_effect_box); }));
    connect(ScrollBar1, &QScrollBar::valueChanged, this, handler([this] { ScrollBar1Change(ScrollBar1); }));
    // The display moves the time bar with its signals blocked, so only the user's actions arrive here.
    connect(ScrollBar2, &QScrollBar::valueChanged, this, [this](int pos) {
        RunHandler([this, pos] { ScrollBar2Scroll(ScrollBar2, QAbstractSlider::SliderMove, pos); });
    });
    connect(ScrollBar2, &QScrollBar::sliderReleased, this, [this] {
        RunHandler([this] { ScrollBar2Scroll(ScrollBar2, QAbstractSlider::SliderNoAction, ScrollBar2->value()); });
    });
    connect(PngBitBtn1, &QPushButton::clicked, this, handler([this] { PngBitBtn1Click(PngBitBtn1); }));
    connect(PngBitBtn2, &QPushButton::clicked, this, handler([this] { PngBitBtn2Click(PngBitBtn2); }));
    connect(use16bitcheckbox, &QCheckBox::toggled, this,
            handler([this] { player.SetUse16Bit(use16bitcheckbox->isChecked()); }));
    // A field being typed in keeps its own Ctrl+Z for the text.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this), &QShortcut::activated, this,
            handler([this] { UndoEntryEdit(); }));
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, handler([this] { RedoEntryEdit(); }));
}

bool Tmainform::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == ScrollBar1 || watched == ScrollBar2) && event->type() == QEvent::KeyPress) {
        // The toolkit's scroll bar turns the arrow keys around; here right and down move on.
        static const std::map<int, QAbstractSlider::SliderAction> actions = {
            {Qt::Key_Left, QAbstractSlider::SliderSingleStepSub},  {Qt::Key_Up, QAbstractSlider::SliderSingleStepSub},
            {Qt::Key_Right, QAbstractSlider::SliderSingleStepAdd}, {Qt::Key_Down, QAbstractSlider::SliderSingleStepAdd},
            {Qt::Key_PageUp, QAbstractSlider::SliderPageStepSub},  {Qt::Key_PageDown, QAbstractSlider::SliderPageStepAdd},
            {Qt::Key_Home, QAbstractSlider::SliderToMinimum},      {Qt::Key_End, QAbstractSlider::SliderToMaximum}};
        const auto action = actions.find(static_cast<QKeyEvent*>(event)->key());
        if (action != actions.end()) {
            static_cast<QScrollBar*>(watched)->triggerAction(action->second);
            return true;
        }
    } else if (watched == timeentrylistbox && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
               static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        RunHandler([this] { deleteentrybtnClick(timeentrylistbox); });
        return true;
    } else if (watched == timeentrylistbox && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat())
            RunHandler([&] { timeentrylistboxKeyUp(timeentrylistbox, key->key(), key->modifiers()); });
    } else if (watched == ScrollBar2 && event->type() == QEvent::FocusIn) {
        RunHandler([this] { ScrollBar2Enter(ScrollBar2); });
    } else if (watched == ScrollBar2 && event->type() == QEvent::FocusOut) {
        // Only a move to another control counts; a window losing activation keeps the focus.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            RunHandler([this] { ScrollBar2Exit(ScrollBar2); });
    }
    return QWidget::eventFilter(watched, event);
}

void Tmainform::showEvent(QShowEvent* event)
{
    if (!centred_) {
        centred_ = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        RunHandler([this] { FormShow(this); });
    }
}

void Tmainform::closeEvent(QCloseEvent* event)
{
    // A signal's close cannot wait for an answer: the lamps go dark, unsaved edits are logged as lost.
    if (ClosingOnRequest()) {
        if (schedulefile->Modified()) qCWarning(lcApp) << "closing on a signal; unsaved schedule changes discarded";
    } else if (!schedulefile->MayDiscardChanges()) {
        event->ignore();
        return;
    }
    RunHandler([this] { FormClose(this); });
    event->accept();
}

void Tmainform::SetCaption(QLabel* label, const QString& text)
{
    if (label->text() == text) return;
    label->setText(text);
    label->adjustSize();
}

// ---- Start-up and close ---------------------------------------------------------------

void Tmainform::FormCreate(QObject*)
{
    previewbitmap = QImage(PreviewWidth, PreviewHeight, QImage::Format_RGB32);
    previewbitmap.fill(Qt::white);
    observer_ = player.Subscribe([this](unsigned changes) { PlayerChanged(changes); });
    FillTimeEntryListBox();
    ShowPlayerState();
    ShowPluginState();
}

void Tmainform::FormClose(QObject*)
{
    timer1->SetEnabled(false);
    timer2->stop();
    if (!plugin.Loaded()) return;
    player.ReleaseOutput();
}

// The player changed: what the window shows of it follows at once (the time and the values
// follow with the next refresh).
void Tmainform::PlayerChanged(unsigned changes)
{
    if (changes & PlayerScheduleChanged) {
        if (!ownedit_) {
            // Someone else changed the schedule (a file, a remote): no entry stays selected,
            // and the window's steps back would undo their change too.
            FillTimeEntryListBox();
            ClearTimeEntrySettings();
            history_.Clear();
        }
    }
    if (changes & PlayerStateChanged) ShowPlayerState();
    if (changes & PlayerClockChanged) ShowClockState();
    if (changes & PlayerOutputChanged) ShowPluginState();
    if ((changes & PlayerDocumentChanged) && player.FileRevision() != filerevision_) ChoosePluginInList(false);
    if (changes & (PlayerDocumentChanged | PlayerOutputChanged)) schedulefile->ShowDocument();
}

void Tmainform::ShowClockState()
{
    const TClockStatus& clock = player.ClockStatus();
    const bool following = clock.Following();
    for (QWidget* w : std::initializer_list<QWidget*>{ScrollBar1, ScrollBar2, PngBitBtn1, PngBitBtn2})
        w->setEnabled(!following);
    clocklabel->setVisible(following);
    SetCaption(clocklabel, QString::fromStdString(clock.Text()));
    // A source's rate, or a rate typed for the own clock: the bar shows it within its range,
    // the label the rate itself. The player's speed stays, for when the bar rules again.
    const std::optional<double> rate = following ? std::optional<double>(clock.rate) : player.OwnRate();
    if (rate) {
        const QSignalBlocker blocker(ScrollBar1);
        ScrollBar1->setValue(std::clamp(static_cast<int>(std::lround(*rate)), MinSpeed, MaxSpeed));
        SetCaption(Label10, QString::fromStdString(FormatClockRate(*rate)));
    } else {
        const QSignalBlocker blocker(ScrollBar1);
        ScrollBar1->setValue(player.Speed());
        SetCaption(Label10, QStringLiteral("x%1").arg(player.Speed()));
    }
}

void Tmainform::ShowPlayerState()
{
    // Moving the bar calls its handler, which finds the player's speed already set.
    if (player.FollowingClock() || player.OwnRate()) {
        ShowClockState();
    } else {
        if (ScrollBar1->value() != player.Speed()) ScrollBar1->setValue(player.Speed());
        SetCaption(Label10, QStringLiteral("x%1").arg(player.Speed()));
    }
    if (use16bitcheckbox->isChecked() != player.Use16Bit()) {
        const QSignalBlocker blocker(use16bitcheckbox);
        use16bitcheckbox->setChecked(player.Use16Bit());
    }
}

void Tmainform::Button1Click(QObject*)
{
    if (aboutform == nullptr) aboutform = new Taboutform(this);
    aboutform->exec();
}

// ---- Schedule ---------------------------------------------------------------------------

void Tmainform::FillTimeEntryListBox()
{
    const QSignalBlocker blocker(timeentrylistbox);
    timeentrylistbox->clear();
    for (const TTimeEntry& e : player.Entries()) timeentrylistbox->addItem(Str(e.name));
    timeentrylistbox->setCurrentRow(-1);
}

// ---- Schedule editor --------------------------------------------------------------------

int Tmainform::SelectedEntry() const
{
    const QList<QListWidgetItem*> selected = timeentrylistbox->selectedItems();
    return selected.isEmpty() ? -1 : timeentrylistbox->row(selected.first());
}

void Tmainform::SelectEntry(int index)
{
    const QSignalBlocker blocker(timeentrylistbox);
    if (index >= 0 && index < timeentrylistbox->count())
        timeentrylistbox->setCurrentRow(index);
    else
        timeentrylistbox->setCurrentRow(-1);
}

QLineEdit* Tmainform::EntryFieldEdit(TEntryField field) const
{
    switch (field) {
    case TEntryField::Name: return timeentry_name_edit;
    case TEntryField::StartHours: return timeentry_time_h_edit;
    case TEntryField::StartMinutes: return timeentry_time_min_edit;
    case TEntryField::FadeinHours: return timeentry_fadein_h_edit;
    case TEntryField::FadeinMinutes: return timeentry_fadein_min_edit;
    }
    return timeentry_name_edit;
}

TLampGroup Tmainform::PreviewLampGroup() const
{
    const int k = SelectedEntry();
    if (k < 0 || static_cast<size_t>(k) >= player.Entries().size()) return DefaultLampGroup;
    const TTimeEntry& e = player.Entries()[static_cast<size_t>(k)];
    return FirstLamp(e);
}

void Tmainform::UpdateTimeEntrySettings()
{
    const int k = SelectedEntry();
    if (k < 0) return;
    const TTimeEntry& entry = player.Entries()[static_cast<size_t>(k)];
    const TEntryFields fields = EntryToFields(entry);
    timeentry_name_edit->setText(Str(fields.name));
    timeentry_time_h_edit->setText(Str(fields.starthours));
    timeentry_time_min_edit->setText(Str(fields.startminutes));
    timeentry_fadein_h_edit->setText(Str(fields.fadeinhours));
    timeentry_fadein_min_edit->setText(Str(fields.fadeinminutes));
    timeentry_colorpanel->SetSelectedColor(fields.color);
    const TChannelFields channels = ChannelsToFields(entry);
    timeentry_channels_edit->setText(Str(channels.channels));
    timeentry_lampkind_box->setCurrentIndex(channels.kind == TLampKind::Rgb ? 0 : 1);
    ShowEffectFields(EffectToFields(entry.effect));
}

void Tmainform::ClearTimeEntrySettings()
{
    for (QLineEdit* edit : {timeentry_name_edit, timeentry_time_h_edit, timeentry_time_min_edit,
                            timeentry_fadein_h_edit, timeentry_fadein_min_edit, timeentry_channels_edit})
        edit->clear();
    timeentry_lampkind_box->setCurrentIndex(0);
    timeentry_colorpanel->SetSelectedColor(TColorPanel::clDefault);
    ShowEffectFields({});
}

TEffectKind Tmainform::ChosenEffect() const
{
    return static_cast<TEffectKind>(timeentry_effect_box->currentData().toInt());
}

void Tmainform::ShowEffectKind(TEffectKind kind)
{
    const TEffectInfo& info = EffectInfo(kind);
    const TEffectHelp& help = HelpFor(kind);
    const bool shown = kind != TEffectKind::None;
    timeentry_effect_box->setToolTip(QString::fromUtf8(help.effect));
    SetCaption(Label21, QString::fromUtf8(info.paramlabel));
    timeentry_effectparam_edit->setToolTip(QString::fromUtf8(help.param));
    timeentry_effectparam_edit->setAccessibleName(shown ? QStringLiteral("Effekt-Einstellung: ") +
                                                              QString::fromUtf8(info.paramlabel)
                                                        : QStringLiteral("Effekt-Einstellung"));
    for (QWidget* w : std::initializer_list<QWidget*>{Label21, timeentry_effectparam_edit, Label22,
                                                      timeentry_effectseed_edit})
        w->setVisible(shown);
}

void Tmainform::ShowEffectFields(const TEffectFields& fields)
{
    {
        const QSignalBlocker blocker(timeentry_effect_box);
        timeentry_effect_box->setCurrentIndex(timeentry_effect_box->findData(static_cast<int>(fields.kind)));
    }
    if (fields.kind == TEffectKind::None) {
        timeentry_effectparam_edit->clear();
        timeentry_effectseed_edit->clear();
    } else {
        timeentry_effectparam_edit->setText(Str(fields.param));
        timeentry_effectseed_edit->setText(QString::number(fields.seed));
    }
    ShowEffectKind(fields.kind);
}

// The user chose an effect: the entry's own setting when it is the entry's kind, else the
// kind's default; the seed stays once there is one, a first one is drawn here.
void Tmainform::timeentry_effect_boxChange(QObject*)
{
    const TEffectKind kind = ChosenEffect();
    const int k = SelectedEntry();
    if (k >= 0 && static_cast<size_t>(k) < player.Entries().size() &&
        player.Entries()[static_cast<size_t>(k)].effect.kind == kind && kind != TEffectKind::None) {
        ShowEffectFields(EffectToFields(player.Entries()[static_cast<size_t>(k)].effect));
        return;
    }
    if (kind == TEffectKind::None) {
        ShowEffectFields({});
        return;
    }
    bool hasseed = false;
    const qulonglong seed = timeentry_effectseed_edit->text().toULongLong(&hasseed);
    hasseed = hasseed && seed <= std::numeric_limits<uint32_t>::max();
    const TEntryEffect effect =
        MakeEffect(kind, hasseed ? static_cast<uint32_t>(seed) : QRandomGenerator::global()->generate());
    ShowEffectFields(EffectToFields(effect));
}

TEffectFields Tmainform::EffectFields() const
{
    TEffectFields fields;
    fields.kind = ChosenEffect();
    if (fields.kind == TEffectKind::None) return fields;
    fields.param = Utf8(timeentry_effectparam_edit->text());
    bool ok = false;
    const qulonglong seed = timeentry_effectseed_edit->text().toULongLong(&ok);
    if (ok && seed <= std::numeric_limits<uint32_t>::max()) fields.seed = static_cast<uint32_t>(seed);
    return fields;
}

void Tmainform::timeentrylistboxClick(QObject*) { UpdateTimeEntrySettings(); }

void Tmainform::timeentrylistboxKeyUp(QObject*, int, Qt::KeyboardModifiers) { UpdateTimeEntrySettings(); }

void Tmainform::timeentry_save_btnClick(QObject*)
{
    const int k = SelectedEntry();
    if (k >= 0) {
        TEntryFields fields;
        fields.name = Utf8(timeentry_name_edit->text());
        fields.starthours = Utf8(timeentry_time_h_edit->text());
        fields.startminutes = Utf8(timeentry_time_min_edit->text());
        fields.fadeinhours = Utf8(timeentry_fadein_h_edit->text());
        fields.fadeinminutes = Utf8(timeentry_fadein_min_edit->text());
        fields.color = timeentry_colorpanel->SelectedColor();
        const TChannelFields channels = {Utf8(timeentry_channels_edit->text()),
                                         timeentry_lampkind_box->currentIndex() == 1 ? TLampKind::Single
                                                                                     : TLampKind::Rgb};
        const TEffectFields effect = EffectFields();
        try {
            if (effect.kind != TEffectKind::None)
                CheckEffectSeed(timeentry_effectseed_edit->text(), player.Entries(), k, fields, channels, effect);
            const TOwnEdit edit(ownedit_);
            history_.Edit([&] { player.SaveEntry(k, fields, channels, effect); });
        } catch (const EEntryFieldError& e) {
            // Nothing was stored; the error box names the field, and the user goes on typing there.
            QLineEdit* edit = EntryFieldEdit(e.Field());
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
            throw;
        } catch (const EChannelFieldError& e) {
            QLineEdit* edit = timeentry_channels_edit;
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
            throw;
        } catch (const EEffectFieldError&) {
            QLineEdit* edit = timeentry_effectparam_edit;
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
            throw;
        } catch (const EEffectSeedError&) {
            QLineEdit* edit = timeentry_effectseed_edit;
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
            throw;
        }
    }
    FillTimeEntryListBox();
    SelectEntry(k);
}

void Tmainform::addnewentrybtnClick(QObject*)
{
    {
        const TOwnEdit edit(ownedit_);
        history_.Edit([&] { player.AddEntry(); });
    }
    timeentrylistbox->addItem(QString::fromUtf8(NewEntryName));
    // The new entry may be below the visible part of the list: show it, ready to be named.
    const int k = timeentrylistbox->count() - 1;
    SelectEntry(k);
    timeentrylistbox->scrollToItem(timeentrylistbox->item(k));
    UpdateTimeEntrySettings();
    timeentry_name_edit->setFocus(Qt::OtherFocusReason);
    timeentry_name_edit->selectAll();
}

void Tmainform::deleteentrybtnClick(QObject*)
{
    const int k = SelectedEntry();
    if (k >= 0) {
        {
            const TOwnEdit edit(ownedit_);
            history_.Edit([&] { player.DeleteEntry(k); });
        }
        FillTimeEntryListBox();
        SelectEntry(k);
    }
    // The fields must not keep the deleted entry, or the next save copies it onto its neighbour.
    if (k >= 0) {
        if (SelectedEntry() >= 0)
            UpdateTimeEntrySettings();
        else
            ClearTimeEntrySettings();
    }
}

void Tmainform::UndoEntryEdit()
{
    const TOwnEdit edit(ownedit_);
    if (history_.Undo()) ShowHistoryStep();
}

void Tmainform::RedoEntryEdit()
{
    const TOwnEdit edit(ownedit_);
    if (history_.Redo()) ShowHistoryStep();
}

// After a step back or forward: the list as it is now, the same row selected if it is still there.
void Tmainform::ShowHistoryStep()
{
    const int k = SelectedEntry();
    FillTimeEntryListBox();
    SelectEntry(std::min(k, timeentrylistbox->count() - 1));
    if (SelectedEntry() >= 0)
        UpdateTimeEntrySettings();
    else
        ClearTimeEntrySettings();
}

void Tmainform::timeentrylistboxDrawItem(QWidget* Control, int Index, const QRect& Rect, QStyle::State State,
                                         QPainter* Canvas)
{
    // The colour as the engine sees it: "Automatisch" (top byte set) is black there and here.
    const uint32_t color = player.Entries()[static_cast<size_t>(Index)].color;
    const QColor background = ColorFromRaw(color);
    const QColor text = ColorFromRaw(ReadableTextColor(color));
    const int th = QFontMetrics(Control->font()).height();
    const int ih = TTimeEntryDelegate::ItemHeight;
    const int indent = TTimeEntryDelegate::TextIndent;
    Canvas->fillRect(Rect, background);
    Canvas->setPen(text);
    Canvas->setClipRect(Rect);
    const auto* list = static_cast<QListWidget*>(Control);
    // A little way in, so the frame of a selected entry does not run into the first letter.
    Canvas->drawText(QRect(Rect.left() + indent, Rect.top() + ih / 2 - th / 2, Rect.width() - indent, th),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, list->item(Index)->text());
    if (State & QStyle::State_Selected) {
        // Marked whether or not the list has the focus, so the fields always have their entry:
        // a frame in the highlight colour, lined in the text colour so it shows on any item colour.
        Canvas->setPen(Control->palette().color(QPalette::Active, QPalette::Highlight));
        Canvas->drawRect(Rect.adjusted(0, 0, -1, -1));
        Canvas->setPen(text);
        Canvas->drawRect(Rect.adjusted(1, 1, -2, -2));
    }
}

// ---- Clock and output --------------------------------------------------------------------

void Tmainform::timer1Timer(QObject*)
{
    // A failure here comes back a thousand times a second, also while its box is open.
    // A plug-in let go in it has already been shown through the player's notification.
    RunHandler([this] { player.Tick(timer1periods); }, tickerrors);
}

void Tmainform::PngBitBtn1Click(QObject*) { player.Start(); }

void Tmainform::PngBitBtn2Click(QObject*) { player.Stop(); }

void Tmainform::ScrollBar1Change(QObject*)
{
    player.SetSpeed(ScrollBar1->value());
    SetCaption(Label10, QStringLiteral("x%1").arg(ScrollBar1->value()));
}

void Tmainform::ScrollBar2Scroll(QObject*, int, int)
{
    player.SetTime(static_cast<uint32_t>(ScrollBar2->value()) * 1000u);
}

void Tmainform::ScrollBar2Enter(QObject*) { timebarfocused = true; }

void Tmainform::ScrollBar2Exit(QObject*) { timebarfocused = false; }

// ---- Status display ----------------------------------------------------------------------

void Tmainform::timer2Timer(QObject*)
{
    const TChannelValues& channelvalue = player.ChannelValues();
    SetCaption(Label12, Str(MSecToTimeText(static_cast<int32_t>(player.Time()))));
    const TLampGroup group = PreviewLampGroup();
    Shape1->SetBrushColor(ColorFromRaw(SwatchColor(channelvalue, group)));
    if (!timebarfocused) {
        const int position = TimeBarPosition(player.Time());
        if (ScrollBar2->value() != position) {
            const QSignalBlocker blocker(ScrollBar2);  // a position the display writes is no user scroll
            ScrollBar2->setValue(position);
        }
    }
    const bool use16bit = player.Use16Bit();
    SetCaption(Label7, Str(ChannelValueLine1(channelvalue, use16bit)));
    SetCaption(Label17, Str(ChannelValueLine2(channelvalue, use16bit)));
    // The day strip changes only with the schedule or the lamp group it shows.
    if (!previewdrawn_ || previewrevision_ != player.ScheduleRevision() || previewgroup_ != group) DrawPreview(group);
}

void Tmainform::DrawPreview(const TLampGroup& group)
{
    previewdrawn_ = true;
    previewrevision_ = player.ScheduleRevision();
    previewgroup_ = group;
    CalcPreview(player.SortedEntries(), player.DayLength(), group, previewcolumns_);
    // Column by column into the first row, then that row copied down: the same picture as
    // drawing each column top to bottom, without touching the image 297 x 33 times.
    auto* first = reinterpret_cast<QRgb*>(previewbitmap.scanLine(0));
    for (int x = 0; x < PreviewWidth; ++x) {
        uint8_t r, g, b;
        SplitColor(previewcolumns_[static_cast<size_t>(x)], r, g, b);
        first[x] = qRgb(r, g, b);
    }
    for (int y = 1; y < PreviewHeight; ++y)
        std::copy_n(first, PreviewWidth, reinterpret_cast<QRgb*>(previewbitmap.scanLine(y)));
    PaintBox1->CopyFrom(previewbitmap);
}

// ---- Plug-ins ----------------------------------------------------------------------------

void Tmainform::FormShow(QObject*)
{
    const std::vector<std::string> folders = AskedPluginFolders(this, CurrentPluginPlaces());
    ShowPluginList(interface_list_box, rig.output.Scan(folders), folders);
    ChoosePluginInList(true);
}

// The list shows the plug-in the open file names; at the start, with none named, the
// DMX-Monitor, which works without hardware. Only a new document moves it afterwards,
// never over the user's own choice with nothing named.
void Tmainform::ChoosePluginInList(bool start)
{
    filerevision_ = player.FileRevision();
    if (!interface_list_box->isEnabled()) return;  // connected: the list shows what is
    const std::string named = player.DocumentPlugin();
    int row = named.empty() ? -1 : interface_list_box->findText(Str(named), Qt::MatchExactly);
    if (row < 0 && start && named.empty())
        row = interface_list_box->findText(QString::fromUtf8(MonitorPluginName), Qt::MatchExactly);
    if (row >= 0) interface_list_box->setCurrentIndex(row);
}

void Tmainform::ShowPluginState()
{
    const bool connected = plugin.State() == TPluginState::Connected;
    const QString label = connected ? Str(plugin.Label()) : QStringLiteral("Nicht verbunden...");
    // However long the plug-in's name, the label ends at the group box's edge.
    interface_lbl->setMaximumWidth(GroupBox1->width() - 2 * interface_lbl->x());
    SetCaption(interface_lbl, label);
    interface_lbl->setToolTip(interface_lbl->sizeHint().width() > interface_lbl->width() ? label : QString());
    interface_con_btn->setEnabled(!connected);
    interface_discon_btn->setEnabled(connected);
    interface_cfg_btn->setEnabled(connected);
    interface_info_btn->setEnabled(connected);
    // "Konfiguration" and "Info" talk to the connected plug-in: the list may not show another.
    if (connected && interface_list_box->currentText() != Str(player.ConnectedName())) {
        const int row = interface_list_box->findText(Str(player.ConnectedName()), Qt::MatchExactly);
        if (row >= 0) interface_list_box->setCurrentIndex(row);
    }
    interface_list_box->setEnabled(!connected);
    ShowOutputStatus();
}

// The output's own report beside its name, in words and colour; nothing while it reports none.
void Tmainform::ShowOutputStatus()
{
    const std::optional<TOutputStatus>& status = player.OutputStatus();
    const int right = GroupBox1->width() - interface_lbl->x();
    if (!status || status->text.empty()) {
        outputstatuslabel->hide();
        outputstatuslabel->clear();
        interface_lbl->setMaximumWidth(right - interface_lbl->x());
        interface_lbl->adjustSize();
        return;
    }
    static const std::map<TOutputStatus::Level, QString> colours = {
        {TOutputStatus::Level::Running, QStringLiteral("#1a7f1a")},
        {TOutputStatus::Level::Waiting, QStringLiteral("#a05a00")},
        {TOutputStatus::Level::Error, QStringLiteral("#c00000")}};
    const QString text = Str(status->text);
    // The name keeps at most half the line when the report needs the room.
    const int gap = 8;
    const int namewidth = std::min(interface_lbl->sizeHint().width(), (right - interface_lbl->x()) / 2);
    interface_lbl->setMaximumWidth(namewidth);
    interface_lbl->resize(namewidth, interface_lbl->height());
    const int left = interface_lbl->x() + namewidth + gap;
    const QFontMetrics metrics(outputstatuslabel->font());
    const QString shown = metrics.elidedText(QStringLiteral("– ") + text, Qt::ElideRight, right - left);
    outputstatuslabel->setStyleSheet(QStringLiteral("color: %1;").arg(colours.at(status->level)));
    outputstatuslabel->setText(shown);
    outputstatuslabel->setToolTip(text);
    outputstatuslabel->setAccessibleName(QStringLiteral("Zustand der Ausgabe: ") + text);
    outputstatuslabel->setGeometry(left, interface_lbl->y(), right - left, interface_lbl->height());
    outputstatuslabel->show();
    interface_lbl->setToolTip(interface_lbl->sizeHint().width() > namewidth ? interface_lbl->text() : QString());
}


void Tmainform::interface_con_btnClick(QObject*) { player.ConnectAt(interface_list_box->currentIndex()); }

void Tmainform::interface_cfg_btnClick(QObject*)
{
    if (!plugin.Configure())
        QMessageBox::information(this, QStringLiteral("Lumivo"),
                                 QStringLiteral("Fehler: Konnte Konfigurationsfunktion nicht ausführen.\r\n\r\n"
                                                "Das Plugin bietet keine Konfiguration an, oder sie ist "
                                                "fehlgeschlagen."));
}

void Tmainform::interface_info_btnClick(QObject*)
{
    if (!plugin.About())
        QMessageBox::information(this, QStringLiteral("Lumivo"),
                                 QStringLiteral("Die About-Funktion ist bei diesem Plugin nicht verfügbar!"));
}

void Tmainform::interface_discon_btnClick(QObject*) { player.Disconnect(); }
