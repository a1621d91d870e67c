#include "MDIForm1.h"

#include "Artwork.h"
#include "Forms.h"
#include "InitialPasswordBar.h"
#include "WindowDb.h"
#include "app/Extensions.h"
#include "accounts/AddUser_m1.h"
#include "accounts/AuditLog.h"
#include "accounts/ModifyPassword_m12.h"
#include "courses/C_m31.h"
#include "school/Module1.h"
#include "school/Rights.h"
#include "scores/CourseStatistics.h"
#include "scores/CumulativeAverages.h"
#include "scores/S_m41.h"
#include "scores/S_m44.h"
#include "scores/S_m45.h"
#include "students/S_m21.h"
#include "students/S_m22.h"
#include "students/S_m23.h"
#include "students/S_m24.h"

#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/Driver.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QStatusBar>

namespace {
const QString kAdministrator = AdministratorRole();

// The database as the status bar names it: the file's name, or on a server
// the database and its host ("varnok@db.school.lan"); the full path or
// "host:port/dbname" as its tooltip, as messages name it.
std::pair<QString, QString> DatabaseLabel()
{
    try {
        const ConnectionTarget target = ParseConnectionString(Module1::MakeConnectionString());
        if (Driver::For(target.provider).hasFeature(DriverFeature::DatabaseFile))
            return {QFileInfo(target.dataSource).fileName(), target.dataSource};
        // A socket folder is this machine; a service file's entry goes by its name.
        const QString host = target.host.startsWith(u'/') ? QStringLiteral("localhost")
            : target.host.isEmpty()                       ? target.server
                                                          : target.host;
        const QString database = Driver::For(target.provider).databaseName(target);
        return {database.isEmpty() ? host : database + u'@' + host, target.server};
    } catch (const DbError &error) {
        return {QString(), error.message()};
    }
}
} // namespace

MDIForm1::MDIForm1(QWidget *parent)
    : QMainWindow(parent), initialPasswordBar_(nullptr), sessionStatus_(new QLabel(this)),
      initialPasswordStatus_(new QLabel(this))
{
    ui.setupUi(this);
    // A client area of 15360 × 10155 twips below the menu.
    ui.Workspace->setFixedSize(1024, 677);
    ui.Workspace->setBackground(QBrush(DecorativePicture(ui.Workspace->size())));
    // The bar lies over the top of the workspace, so that the window keeps
    // its size. Both sit in a plain widget: a screen reader looks into a
    // workspace only for the windows it holds, and would never find the bar.
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("WorkArea"));
    auto *layers = new QGridLayout(area);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->addWidget(takeCentralWidget(), 0, 0);
    initialPasswordBar_ = new InitialPasswordBar(area);
    layers->addWidget(initialPasswordBar_, 0, 0, Qt::AlignTop);
    setCentralWidget(area);
    connect(initialPasswordBar_, &InitialPasswordBar::changeRequested, this, &MDIForm1::xgmm_m12_Click);

    sessionStatus_->setObjectName(QStringLiteral("SessionStatus"));
    initialPasswordStatus_->setObjectName(QStringLiteral("InitialPasswordStatus"));
    statusBar()->addWidget(sessionStatus_, 1);
    statusBar()->addPermanentWidget(initialPasswordStatus_);
    statusBar()->setSizeGripEnabled(false);
    initialPasswordStatus_->hide();
    setFixedSize(sizeHint());

    const std::pair<QAction *, void (MDIForm1::*)()> handlers[] = {
        {ui.tjyh_m11, &MDIForm1::tjyh_m11_Click},         {ui.xgmm_m12, &MDIForm1::xgmm_m12_Click},
        {ui.tcxt, &MDIForm1::tcxt_Click},                 {ui.cxxsjbxx_m21, &MDIForm1::cxxsjbxx_m21_Click},
        {ui.tjxsjbxx_m22, &MDIForm1::tjxsjbxx_m22_Click}, {ui.xgxsjbxx_m23, &MDIForm1::xgxsjbxx_m23_Click},
        {ui.scxsjbxx_m24, &MDIForm1::scxsjbxx_m24_Click}, {ui.cxkcxx_m31, &MDIForm1::cxkcxx_m31_Click},
        {ui.zhglkcxx_m32, &MDIForm1::zhglkcxx_m32_Click}, {ui.jccjxxgl_m41, &MDIForm1::jccjxxgl_m41_Click},
        {ui.cxgkcjjd_m42, &MDIForm1::cxgkcjjd_m42_Click}, {ui.cxgxqpjjd_m43, &MDIForm1::cxgxqpjjd_m43_Click},
        {ui.czjl_m13, &MDIForm1::czjl_m13_Click},         {ui.xscjzp_m44, &MDIForm1::xscjzp_m44_Click},
        {ui.kccjfx_m45, &MDIForm1::kccjfx_m45_Click},
    };
    for (const auto &[action, handler] : handlers)
        connect(action, &QAction::triggered, this, handler);

    MDIForm_Load();
    Extensions::AddMainWindowMenus(this);   // after the role is known: some entries are for administrators
}

void MDIForm1::MDIForm_Load()
{
    const QString role = readRole();
    if (role != kAdministrator)
        ui.tjyh_m11->setEnabled(false);
    Module1::SetCurrentUserRole(role);
    // Windows made only for writing, and the audit trail, stay visible but
    // cannot be chosen by an account that may not write.
    for (QAction *entry : {ui.tjxsjbxx_m22, ui.xgxsjbxx_m23, ui.scxsjbxx_m24, ui.zhglkcxx_m32, ui.czjl_m13})
        entry->setEnabled(Rights::CanWrite());

    // The user name as typed at log-in, never the server login it stands for.
    const QString who = role.isEmpty() ? Module1::CurrentUserName() + u' '
                                       : QStringLiteral("%1（%2）").arg(Module1::CurrentUserName(), role);
    const auto [database, where] = DatabaseLabel();
    sessionStatus_->setText(database.isEmpty() ? who.trimmed() : who + QStringLiteral("— ") + database);
    sessionStatus_->setToolTip(where);
}

// The 角色 of the logged-in user; empty when it cannot be read, which counts
// as a non-administrator.
QString MDIForm1::readRole()
{
    Module1::SqlText = SqlStatement(QStringLiteral("select 用户名, 角色 from users where 用户名='%1'"), {Module1::CurrentUserName()});
    const RecordsetPtr user = RunSqlText(this);
    QString role;
    if (user)
        TryWrite(this, [&] { role = user->Eof() ? QString() : user->Fields(QStringLiteral("角色")).Text(); });
    return role;
}

void MDIForm1::tcxt_Click()
{
    close();
}

void MDIForm1::NoteShippedPassword()
{
    if (Module1::CurrentUserRole() == kAdministrator)
        showInitialPasswordBar(true);
}

void MDIForm1::passwordChanged(const QString &userName, bool toShippedPassword)
{
    if (userName == Module1::CurrentUserName())
        showInitialPasswordBar(toShippedPassword && Module1::CurrentUserRole() == kAdministrator);
}

void MDIForm1::showInitialPasswordBar(bool shown)
{
    initialPasswordBar_->setVisible(shown);
    if (shown)
        initialPasswordBar_->raise();
    // The status line says it too: a screen reader reads a window's status on request.
    initialPasswordStatus_->setText(shown ? initialPasswordBar_->text()->text() : QString());
    initialPasswordStatus_->setVisible(shown);
}

void MDIForm1::tjyh_m11_Click() { Forms::Show<AddUser_m1>(this); }

void MDIForm1::xgmm_m12_Click()
{
    ModifyPassword_m12 &window = Forms::Show<ModifyPassword_m12>(this);
    connect(&window, &ModifyPassword_m12::passwordChanged, this, &MDIForm1::passwordChanged, Qt::UniqueConnection);
}
void MDIForm1::czjl_m13_Click() { Forms::Show<AuditLog>(this); }
void MDIForm1::cxxsjbxx_m21_Click() { Forms::Show<S_m21>(this); }
void MDIForm1::tjxsjbxx_m22_Click() { Forms::Show<S_m22>(this); }
void MDIForm1::xgxsjbxx_m23_Click() { Forms::Show<S_m23>(this); }
void MDIForm1::scxsjbxx_m24_Click() { Forms::Show<S_m24>(this); }

// The two course entries open the same browser and each make one change to
// it; neither undoes the other's, so they add up until the window is closed.
void MDIForm1::cxkcxx_m31_Click()
{
    C_m31 &browser = Forms::Show<C_m31>(this);
    browser.ui.Command2->setVisible(false);
    browser.ui.Command3->setVisible(false);
    browser.ui.Command4->setVisible(false);
}

void MDIForm1::zhglkcxx_m32_Click()
{
    Forms::Show<C_m31>(this).setWindowTitle(QStringLiteral("综合管理课程信息"));
}

void MDIForm1::jccjxxgl_m41_Click()
{
    Forms::Show<S_m41>(this);
}

void MDIForm1::cxgkcjjd_m42_Click()
{
    Forms::Show<S_m44>(this);
}

void MDIForm1::cxgxqpjjd_m43_Click()
{
    Forms::Show<S_m45>(this);
}

void MDIForm1::xscjzp_m44_Click()
{
    Forms::Show<CumulativeAverages>(this);
}

void MDIForm1::kccjfx_m45_Click()
{
    Forms::Show<CourseStatistics>(this);
}
