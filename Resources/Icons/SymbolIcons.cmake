# The one table from the symbol names the tasks and components use to the Adwaita symbolic icon drawn for each.
# Pairs of: symbol name, icon path under the theme's scalable folder (without "-symbolic.svg").
# Source: Debian package adwaita-icon-theme (CC-BY-SA 3.0 or LGPL 3), copied from the installed theme at configure time.
set(QUILLET_SYMBOL_ICONS
    archivebox                                 mimetypes/package-x-generic
    arrow.down.doc                             actions/document-save
    arrow.down.right.and.arrow.up.left         actions/view-restore
    arrow.triangle.2.circlepath                actions/view-refresh
    chart.bar                                  status/network-cellular-signal-excellent
    checkmark.shield                           status/security-high
    clock.arrow.circlepath                     actions/document-open-recent
    crop                                       actions/edit-select-all
    desktopcomputer                            devices/computer
    doc.badge.arrow.up                         actions/document-send
    doc.on.doc                                 actions/edit-copy
    doc.richtext                               mimetypes/x-office-document
    doc.zipper                                 devices/media-zip
    eye.slash                                  actions/view-conceal
    film                                       mimetypes/video-x-generic
    folder.badge.gearshape                     actions/folder-new
    gearshape                                  emblems/emblem-system
    house                                      actions/go-home
    info.circle                                actions/help-about
    info.square                                actions/document-properties
    lock.doc                                   status/changes-prevent
    lock.shield                                status/channel-secure
    minus.rectangle                            actions/zoom-out
    music.note                                 mimetypes/audio-x-generic
    number                                     actions/view-list-ordered
    pencil.line                                actions/document-edit
    photo.on.rectangle                         mimetypes/x-office-drawing
    photo.on.rectangle.angled                  mimetypes/image-x-generic
    photo.stack                                actions/view-paged
    qrcode                                     actions/view-grid
    questionmark.circle                        legacy/help-browser
    rectangle.3.group                          actions/view-sort-ascending
    rotate.right                               actions/object-rotate-right
    scissors                                   actions/edit-cut
    speaker.slash                              status/audio-volume-muted
    speaker.wave.2                             status/audio-volume-medium
    square.and.pencil                          legacy/text-editor
    square.grid.2x2                            actions/view-grid
    square.grid.3x3                            actions/view-app-grid
    square.stack.3d.up                         emblems/emblem-documents
    text.alignleft                             actions/format-justify-left
    text.badge.plus                            actions/insert-text
    text.line.first.and.arrowtriangle.forward  actions/format-indent-more
    text.viewfinder                            devices/scanner
    waveform                                   devices/audio-card
    waveform.path                              status/media-playlist-consecutive
)
