// The design tokens as data: every metric and font-size token of the interface with
// its design value and the description the token editor shows. The tables are read
// through X-macros, so the record, its entry lists and its changed lines are all made
// from this one list and cannot drift apart.
#pragma once

// The metric tokens in record order: X(name, design value, description).
#define TINTAVER_METRIC_TOKENS(X)                                                                            \
  X(row_h, 32.0f, " Height of every body row.\n")                                                            \
  X(row_r, 16.0f, " Corner radius of every body row; also the radius of a chip grid's four corner cells.\n") \
  X(card_pad, 8.0f, " Padding inside a module card.\n")                                                      \
  X(row_gap, 8.0f, " Between rows in a card, and between the modules of a group.\n")                         \
  X(group_inset, 1.0f,                                                                                       \
    " A picker group's inset inside its row; a row whose right edge holds a picker group pads this\n much "  \
    "on that side instead of `row_pad`.\n")                                                                  \
  X(cell_gap, 2.0f, " Padding around a picker group's cells, and the gap between them.\n")                   \
  X(puck_inset, 4.0f,                                                                                        \
    " Air above, below and beside a puck inside its row: the puck is the row less this much at top and\n "   \
    "bottom, and a switch riding at a row's left edge pads by the same amount.\n")                           \
  X(row_pad, 16.0f,                                                                                          \
    " A row's inner padding, left and right (a row with a riding switch pads the switch's inset at the\n "   \
    "left instead).\n")                                                                                      \
  X(row_item_gap, 10.0f, " Between a row's label and whatever follows it.\n")                                \
  X(card_width, 348.0f, " Width of the column of cards; cards fill it and there is no panel behind them.\n") \
  X(min_right_w, 320.0f,                                                                                     \
    " Narrowest the right column may be dragged. Measured, not picked: the binding row carries a\n switch, " \
    "a label and a two-cell picker at once (Input's highlight recovery row), whose mode cells\n run into "   \
    "their label at 290 and clear it at 320; segmented cells do not elide.\n")                               \
  X(min_left_w, 320.0f, "")                                                                                  \
  X(max_sidebar_w, 640.0f, "")                                                                               \
  X(group_gap, 0.0f,                                                                                         \
    " Between two bands of a selection tool, where `row_gap` separates the rows within one.\n")              \
  X(tight_gap, 8.0f, " Between rows that belong together inside one module.\n")                              \
  X(header_h, 32.0f, " Height of a module header; it sits on the card and has no ground of its own.\n")      \
  X(header_pad, 8.0f, " Padding inside a module header.\n")                                                  \
  X(header_icon, 16.0f, " The module icon in a header.\n")                                                   \
  X(head_group_h, 28.0f, " Height of a picker group in a title bar, smaller than one in a row.\n")           \
  X(head_group_r, 14.0f, "")                                                                                 \
  X(head_cell_r, 12.0f, "")                                                                                  \
  X(switch_w, 44.0f, " Row switch: track width.\n")                                                          \
  X(switch_h, 24.0f, "")                                                                                     \
  X(switch_knob, 18.0f, "")                                                                                  \
  X(switch_list_w, 32.0f, " List switch: track width.\n")                                                    \
  X(switch_list_h, 18.0f, "")                                                                                \
  X(switch_list_knob, 13.0f, "")                                                                             \
  X(switch_named_h, 30.0f, " Named switch: track height.\n")                                                 \
  X(switch_named_knob, 18.0f, "")                                                                            \
  X(chip_cell_h, 24.0f,                                                                                      \
    " Height of a chip-grid cell. A chip grid is a row-level object: its four corner cells take the\n "      \
    "row's radius, every other corner takes `chip_cell_r`.\n")                                               \
  X(chip_cell_r, 6.0f, "")                                                                                   \
  X(chip_grid_pad, 4.0f, "")                                                                                 \
  X(chip_grid_gap, 0.0f, "")                                                                                 \
  X(stock_pad, 3.0f, "")                                                                                     \
  X(stock_gap, 1.0f, " Between two items in one well: a list gap, not a cell gap.\n")                        \
  X(stock_caption_pad, 13.0f,                                                                                \
    " Between a brand caption and the well under it, and between two brands in a column.\n")                 \
  X(tab_strip_h, 56.0f,                                                                                      \
    " Height of the tab strip. It takes the title bar's radius rather than a card's, because it holds\n "    \
    "one row of items rather than a stack.\n")                                                               \
  X(tab_strip_r, 20.0f, "")                                                                                  \
  X(tab_strip_pad, 3.0f, "")                                                                                 \
  X(tab_gap, 2.0f, "")                                                                                       \
  X(tab_w, 52.0f, "")                                                                                        \
  X(tab_r_outer, 17.0f,                                                                                      \
    " Outer corner radius of the two end tabs, which pad outward so the strip's own corner is\n "            \
    "answered.\n")                                                                                           \
  X(tab_r_inner, 10.0f, "")                                                                                  \
  X(tab_icon, 16.0f,                                                                                         \
    " The icon box over a tab's name. Read together with `tab_icon_ink`: the same size means one thing\n "   \
    "when every glyph is scaled to fill the box and another when each keeps its artwork's own size.\n")      \
  X(tab_stack_gap, 2.0f, " Between a tab's icon and the name under it.\n")                                   \
  X(tab_end_pad, 8.0f,                                                                                       \
    " Outward padding of an end tab, answering the spacing its neighbours have on both sides, so the\n row " \
    "of five reads as evenly spaced.\n")                                                                     \
  X(triple_share, 0.5f,                                                                                      \
    " Share of a row's content that the three cells of a triple take (a fraction, not a length). The\n one " \
    "number a triple states itself: its cells take the picker group's height and corner,\n `cell_gap` "      \
    "between them and the `cell` font for their figures.\n")                                                 \
  X(shadow_drop, 20.0f,                                                                                      \
    " How far the shadow of a floating object drops. One shadow serves everything that floats: the\n "       \
    "right-click menus, the contact sheet's own menu and the cards put over the window.\n")                  \
  X(shadow_blur, 48.0f, "")                                                                                  \
  X(complex_caption_air, 2.0f,                                                                               \
    " Extra air between a brand caption and the well beneath it, so the caption reads as a heading off\n "   \
    "the backdrop.\n")                                                                                       \
  X(complex_item_pad_x, 10.0f, " Air either side of a stock's name in its item.\n")                          \
  X(complex_wheel_size, 180.0f, " The chroma wheel's disk size (`complex::chroma_wheel`).\n")                \
  X(complex_wheel_air, 2.0f, " Air above and below the chroma wheel (`complex::chroma_wheel`).\n")           \
  X(complex_strip_plot_h, 64.0f,                                                                             \
    " Height of an axis window's plot. The axis gradient is the plot's own ground; the flanks outside\n "    \
    "the band are desaturated, so what stays saturated is what the band takes.\n")                           \
  X(complex_strip_plot_r, 12.0f,                                                                             \
    " Corner radius of that plot and of a ramp (`complex::qualifier_strip`, `complex::ramp_r`).\n")          \
  X(complex_strip_handle_r, 4.0f,                                                                            \
    " A handle's radius, which is also the inset at each end of the plot so a handle at a domain edge\n "    \
    "draws whole.\n")                                                                                        \
  X(complex_strip_handle_top, 6.0f, " Where a plateau handle rides, measured from the plot's top.\n")        \
  X(complex_strip_edge_w, 1.5f, " Line width of the plateau's full-height edge.\n")                          \
  X(complex_strip_fade_dash, 2.0f,                                                                           \
    " Length of each dash, and of each gap, of the fade end's dashed line.\n")                               \
  X(complex_strip_diamond, 7.0f,                                                                             \
    " Side of the diamond, a square turned 45 degrees, that rides the fade line\n "                          \
    "(`complex::qualifier_strip`).\n")                                                                       \
  X(complex_strip_diamond_bottom, 7.0f,                                                                      \
    " How far the diamond's box sits above the plot's floor; its centre sits this plus half a side\n above " \
    "it (`complex::qualifier_strip`).\n")                                                                    \
  X(complex_plot_head_above, 4.0f,                                                                           \
    " Air above a plot's header, which separates one window's block from the block above it.\n")             \
  X(complex_plot_head_gap, 6.0f, " Air between a plot's header and the plot.\n")                             \
  X(complex_default_band_hue, 140.0f,                                                                        \
    " Hue angle in degrees at which a chroma strip is drawn where the band has no hue window (the\n "        \
    "colorize case): a mid green, where a photograph's chroma lives.\n")                                     \
  X(complex_point_grab, 9.0f,                                                                                \
    " How near the pointer's x has to be to a control point to take hold of it. Horizontal distance\n "      \
    "alone: matching the point's column is the whole hit area.\n")                                           \
  X(complex_ramp_h, 92.0f, " Height of a ramp's plot and of the box it is drawn in.\n")                      \
  X(complex_ramp_anchor_r, 4.0f,                                                                             \
    " An anchor's radius, and the air it buys at every edge of the ramp plot so an anchor at an\n extreme "  \
    "draws whole; it also lifts a zero line off the box's floor.\n")                                         \
  X(complex_pick_h, 28.0f, " Height of the driver picker, a pill holding three round cells.\n")              \
  X(complex_pick_cell, 22.0f, " A round cell of the driver picker (`complex::ramp_editor`).\n")              \
  X(complex_pick_pad, 3.0f, " Padding of the driver picker (`complex::ramp_editor`).\n")                     \
  X(complex_pick_gap, 0.0f, " Gap between the driver picker's cells (`complex::ramp_editor`).\n")            \
  X(complex_band_btn, 18.0f, " Reach of a band head's round button (mostly air: somewhere to aim).\n")       \
  X(complex_band_glyph, 16.0f, " The glyph inside a band head button (`complex::band_head`).\n")             \
  X(complex_foot_pad, 8.0f, " Air the foot strip keeps around its add button, on all four sides.\n")         \
  X(complex_foot_pill_h, 32.0f,                                                                              \
    " Height of the add button, a chip taller than the Advanced pill because it acts rather than\n "         \
    "reveals.\n")                                                                                            \
  X(complex_foot_glyph, 16.0f, " The plus glyph on the add button.\n")                                       \
  X(complex_foot_glyph_gap, 6.0f, " Between the plus and the word (`complex::add_band_button`).\n")          \
  X(sheet_radius_alone, 20.0f, " Radius of the panel when it stands on its own.\n")                          \
  X(sheet_radius_in_column, 22.0f, " Radius of the panel in the window's left column.\n")                    \
  X(sheet_btn, 28.0f, " A round button in a head.\n")                                                        \
  X(sheet_btn_glyph, 16.0f, " The glyph inside that button (`contact_sheet::round_button`).\n")              \
  X(sheet_dot, 8.0f,                                                                                         \
    " The accent dot on the funnel, marking a filter that is active while the filter row is hidden.\n")      \
  X(sheet_head_gap, 6.0f, " Folder head: the air above its row.\n")                                          \
  X(sheet_head_bottom, 4.0f,                                                                                 \
    " Folder head: the air below the whole head (`contact_sheet::folder_head_h`,\n "                         \
    "`contact_sheet::folder_head`).\n")                                                                      \
  X(sheet_head_pad_l, 8.0f,                                                                                  \
    " The least air a head's corner button is given at the panel's edge; also the folder row's own\n left "  \
    "inset, which everything else in the panel lines up with.\n")                                            \
  X(sheet_plain_h, 44.0f, " Height of the plain head.\n")                                                    \
  X(sheet_plain_pad_l, 16.0f,                                                                                \
    " Left inset of the plain head, wider than its right because a round button ends the right\n "           \
    "(`contact_sheet::plain_head`).\n")                                                                      \
  X(sheet_plain_pad_r, 12.0f, " Right inset of the plain head (`contact_sheet::plain_head`).\n")             \
  X(sheet_plain_gap, 10.0f, " Between the plain head's items.\n")                                            \
  X(sheet_plain_icon, 18.0f, " The icon that titles the plain head.\n")                                      \
  X(sheet_plain_chip_h, 26.0f,                                                                               \
    " Height of the chip at the plain head's right: the count, or the selection count on the accent.\n")     \
  X(sheet_plain_chip_pad, 12.0f,                                                                             \
    " Padding of that chip (`contact_sheet::plain_head`, `contact_sheet::action_bar`).\n")                   \
  X(sheet_chip_h, 28.0f, " Height of a filter chip.\n")                                                      \
  X(sheet_chip_pad, 12.0f,                                                                                   \
    " Air inside a filter chip (`contact_sheet::width`, `contact_sheet::chip_w`,\n "                         \
    "`contact_sheet::chip`).\n")                                                                             \
  X(sheet_chip_gap, 6.0f,                                                                                    \
    " Gap between a chip's glyph and its word; also read by the filter row and the plain head\n "            \
    "(`contact_sheet::width`, `contact_sheet::filter_row`, `contact_sheet::plain_head`).\n")                 \
  X(sheet_chip_glyph, 16.0f,                                                                                 \
    " A filter chip's glyph (`contact_sheet::plain_head`, `contact_sheet::chip_w`,\n "                       \
    "`contact_sheet::chip`).\n")                                                                             \
  X(sheet_filter_gap, 6.0f, " Between two chips, and the filter row's own inset.\n")                         \
  X(sheet_filter_pad, 0.0f,                                                                                  \
    " Padding of the filter row (`contact_sheet::folder_head_h`, `contact_sheet::folder_head`).\n")          \
  X(sheet_star_cell, 20.0f,                                                                                  \
    " One star cell in the rating range, inside a chip padded to hold five of them.\n")                      \
  X(sheet_star_pad, 4.0f,                                                                                    \
    " Padding of the rating chip (`contact_sheet::width`, `contact_sheet::filter_row`,\n "                   \
    "`contact_sheet::star_range`).\n")                                                                       \
  X(sheet_caret, 11.0f, " The caret on a chip that opens a list.\n")                                         \
  X(sheet_caret_pad, 9.0f,                                                                                   \
    " Air on the caret's own side of that chip (`contact_sheet::width`, `contact_sheet::lens_chip`).\n")     \
  X(sheet_crumb_h, 18.0f, " Height of the crumb trail under a folder head.\n")                               \
  X(sheet_crumb_pad, 4.0f, " Padding of the crumb trail (`contact_sheet::folder_head`).\n")                  \
  X(sheet_crumb_gap, 2.0f, " Between two crumbs (`contact_sheet::crumbs`).\n")                               \
  X(sheet_folder_h, 48.0f, " Height of a folder row.\n")                                                     \
  X(sheet_folder_gap, 8.0f, " Between two folder rows (`contact_sheet::plan`).\n")                           \
  X(sheet_folder_disc, 36.0f, " The disc that carries a folder's glyph (`contact_sheet::folder_row`).\n")    \
  X(sheet_folder_glyph, 16.0f, " The glyph in that disc (`contact_sheet::folder_row`).\n")                   \
  X(sheet_folder_pad_l, 6.0f, " Left padding of a folder row (`contact_sheet::folder_row`).\n")              \
  X(sheet_folder_pad_r, 24.0f, " Right padding of a folder row (`contact_sheet::folder_row`).\n")            \
  X(sheet_folder_item_gap, 6.0f, " Between a folder row's items (`contact_sheet::folder_row`).\n")           \
  X(sheet_folder_min_w, 240.0f,                                                                              \
    " The narrowest a folder row is drawn at, which decides how many fit across.\n")                         \
  X(sheet_folder_name_base, 7.0f,                                                                            \
    " How far the folder row's name line sits above the row's middle. Derived from the design's stack\n of " \
    "a 14.5-point and an 11.5-point line with a 1-point gap, not chosen.\n")                                 \
  X(sheet_folder_detail_base, 9.0f,                                                                          \
    " How far the folder row's detail line sits below the row's middle (`contact_sheet::folder_row`).\n")    \
  X(sheet_group_gap, 6.0f, " Day group: the air under its title.\n")                                         \
  X(sheet_group_title_h, 20.0f, " Height of a day group's title row (`contact_sheet::plan`).\n")             \
  X(sheet_group_title_pad, 6.0f, " Side inset of the title row (`contact_sheet::group_title`).\n")           \
  X(sheet_group_title_top, 4.0f, " Top inset of the title row (`contact_sheet::group_title`).\n")            \
  X(sheet_group_title_bottom, 2.0f, " Bottom inset of the title row (`contact_sheet::group_title`).\n")      \
  X(sheet_group_item_gap, 10.0f, " Between the title row's items (`contact_sheet::group_title`).\n")         \
  X(sheet_body_gap, 6.0f, " Between two day groups, and between the folder rows and the first group.\n")     \
  X(sheet_cell_gap, 8.0f, " Gap between picture cells at two across.\n")                                     \
  X(sheet_cell_gap_dense, 6.0f,                                                                              \
    " Gap between picture cells at more than two across (`contact_sheet::columns`,\n "                       \
    "`contact_sheet::cell_gap`).\n")                                                                         \
  X(sheet_picture_r, 8.0f, " A picture's own radius at two across.\n")                                       \
  X(sheet_picture_r_dense, 6.0f,                                                                             \
    " A picture's radius at more than two across (`contact_sheet::picture_r`).\n")                           \
  X(sheet_caption_gap, 3.0f, " Air between a cell and the caption under it.\n")                              \
  X(sheet_caption_h, 14.0f,                                                                                  \
    " Height of a cell's caption (`contact_sheet::cell_size`, `contact_sheet::cell`).\n")                    \
  X(sheet_edit_dot, 6.0f, " The dot marking an edited frame.\n")                                             \
  X(sheet_edit_dot_inset, 5.0f,                                                                              \
    " How far inside the picture's corner that dot sits (`contact_sheet::cell`).\n")                         \
  X(sheet_tick, 17.0f, " The tick marking a selected frame.\n")                                              \
  X(sheet_tick_inset, 4.0f, " The tick's inset (`contact_sheet::cell`).\n")                                  \
  X(sheet_current_ring, 2.0f,                                                                                \
    " The current frame's ring, drawn outside the picture rather than inside it.\n")                         \
  X(sheet_stars_inset, 6.0f, " Side inset of the star row along the foot of a rated picture.\n")             \
  X(sheet_stars_bottom, 5.0f,                                                                                \
    " Distance of that star row from the picture's foot (`contact_sheet::stars_on_picture`).\n")             \
  X(sheet_stars_gap, 2.0f, " Between two stars on a picture (`contact_sheet::glyph`).\n")                    \
  X(sheet_hover_btn, 26.0f, " A round control over a hovered picture, and the star pill beside it.\n")       \
  X(sheet_hover_gap, 5.0f, " Between the hover controls (`contact_sheet::hover_controls`).\n")               \
  X(sheet_hover_pill_pad, 9.0f, " Padding of the hover star pill (`contact_sheet::hover_controls`).\n")      \
  X(sheet_hover_pill_gap, 3.0f, " Between the stars in the hover pill (`contact_sheet::hover_controls`).\n") \
  X(sheet_hover_star, 16.0f, " A star glyph in the hover pill (`contact_sheet::hover_controls`).\n")         \
  X(sheet_confirm_h, 32.0f, " Height of the confirmation over a frame waiting to be trashed.\n")             \
  X(sheet_confirm_top, 17.0f, " Top offset of the confirmation (`contact_sheet::confirm`).\n")               \
  X(sheet_confirm_pad_l, 5.0f, " Left padding of the confirmation (`contact_sheet::confirm`).\n")            \
  X(sheet_confirm_pad_r, 5.0f, " Right padding of the confirmation (`contact_sheet::confirm`).\n")           \
  X(sheet_confirm_gap, 7.0f, " Between the confirmation's items (`contact_sheet::confirm`).\n")              \
  X(sheet_confirm_btn, 22.0f, " A button of the confirmation (`contact_sheet::confirm`).\n")                 \
  X(sheet_confirm_glyph, 16.0f, " The glyph in such a button (`contact_sheet::confirm`).\n")                 \
  X(sheet_bar_pad, 8.0f, " The action bar under a selection: its padding.\n")                                \
  X(sheet_bar_r, 22.0f, " The action bar's radius (`contact_sheet::action_bar`).\n")                         \
  X(sheet_bar_gap, 6.0f,                                                                                     \
    " Between the action bar's rows (`contact_sheet::foot_h`, `contact_sheet::action_bar`).\n")              \
  X(sheet_bar_item_h, 34.0f,                                                                                 \
    " Height of an action-bar item (`contact_sheet::foot_h`, `contact_sheet::action_bar`,\n "                \
    "`contact_sheet::bar_button`).\n")                                                                       \
  X(sheet_bar_item_gap, 6.0f, " Between two action-bar items (`contact_sheet::action_bar`).\n")              \
  X(sheet_bar_stars_pad, 12.0f,                                                                              \
    " Padding of the action bar's rating stars (`contact_sheet::action_bar`,\n "                             \
    "`contact_sheet::hovered_star`).\n")                                                                     \
  X(sheet_bar_stars_gap, 4.0f,                                                                               \
    " Between those stars (`contact_sheet::action_bar`, `contact_sheet::hovered_star`).\n")                  \
  X(sheet_bar_star_glyph, 16.0f,                                                                             \
    " One of those star glyphs (`contact_sheet::action_bar`, `contact_sheet::hovered_star`).\n")             \
  X(sheet_bar_btn_pad, 14.0f,                                                                                \
    " Padding of an action-bar button (`contact_sheet::action_bar`, `contact_sheet::bar_button`).\n")        \
  X(sheet_bar_btn_gap, 7.0f,                                                                                 \
    " Between an action-bar button's glyph and its word (`contact_sheet::action_bar`,\n "                    \
    "`contact_sheet::bar_button`).\n")                                                                       \
  X(sheet_bar_glyph, 16.0f,                                                                                  \
    " An action-bar button's glyph (`contact_sheet::action_bar`, `contact_sheet::bar_button`).\n")           \
  X(sheet_fade_h, 16.0f, " Height of the scrim at the body's foot, where the grid scrolls under it.\n")      \
  X(sheet_w, 214.0f, " Lens menu: width (`contact_sheet::lens_menu`).\n")                                    \
  X(sheet_row_h, 32.0f, " Lens menu: row height (`contact_sheet::lens_menu`).\n")                            \
  X(sheet_r, 18.0f, " Lens menu: radius (`contact_sheet::lens_menu`).\n")                                    \
  X(sheet_padding, 6.0f, " Lens menu: padding (`contact_sheet::lens_menu`).\n")                              \
  X(sheet_cap_h, 22.0f, " Lens menu: caption height (`contact_sheet::lens_menu`).\n")                        \
  X(sheet_row_pad, 12.0f, " Lens menu: row padding (`contact_sheet::lens_menu`).\n")                         \
  X(sheet_menu_width, 240.0f,                                                                                \
    " The sheet's own right-click menu: its width, a narrower object than the panel it is drawn over.\n "    \
    "Its card numbers are the preset menu's.\n")                                                             \
  X(sheet_menu_row_pad, 12.0f, "")                                                                           \
  X(sheet_drop, 4.0f, " Between a chip and the menu under it.\n")                                            \
  X(sheet_width, 380.0f,                                                                                     \
    " The width the design draws the panel at, which the sheet's own width gates measure against; the\n "    \
    "panel itself lays out in the column it is given.\n")                                                    \
  X(sheet_radius, 22.0f,                                                                                     \
    " Right-click menu card: radius (`contact_sheet::row_r_foot`, `contact_sheet::show`).\n")                \
  X(sheet_pad_y, 7.0f,                                                                                       \
    " Right-click menu card: vertical padding (`contact_sheet::row_r_foot`, `contact_sheet::height`,\n "     \
    "`contact_sheet::show`).\n")                                                                             \
  X(sheet_pad_x, 6.0f, " Right-click menu card: horizontal padding (`contact_sheet::show`).\n")              \
  X(sheet_gap, 1.0f,                                                                                         \
    " Right-click menu card: gap between two items (`contact_sheet::height`, `contact_sheet::show`).\n")     \
  X(sheet_row, 34.0f, " Right-click menu: row height (`contact_sheet::height`, `contact_sheet::show`).\n")   \
  X(sheet_row_r, 8.0f, " Right-click menu: row radius (`contact_sheet::show`).\n")                           \
  X(sheet_row_gap, 10.0f,                                                                                    \
    " Right-click menu: between a row's glyph and its label (`contact_sheet::row`).\n")                      \
  X(sheet_glyph, 16.0f, " Right-click menu: a row's glyph (`contact_sheet::row`).\n")                        \
  X(sheet_rule_margin, 5.0f,                                                                                 \
    " Right-click menu: air above and below a rule (`contact_sheet::height`, `contact_sheet::show`).\n")     \
  X(sheet_rule_inset, 12.0f, " Right-click menu: inset of a rule's ends (`contact_sheet::show`).\n")         \
  X(sheet_shadow_reach, 60.0f,                                                                               \
    " Right-click menu card: how far its shadow reaches (`contact_sheet::show`).\n")                         \
  X(ctl_name_w, 62.0f, " Width of the name column (`ctl::matrix`).\n")                                       \
  X(ctl_wide_w, 148.0f, " Width of a wide column (`ctl::matrix`).\n")                                        \
  X(ctl_col_gap, 8.0f, " Gap between two columns (`ctl::matrix`).\n")                                        \
  X(ctl_right_pad, 6.0f, " Right padding (`ctl::matrix`).\n")                                                \
  X(ctl_table_gap, 4.0f, " Gap between two tables (`ctl::matrix`).\n")                                       \
  X(dialog_radius, 29.0f, " Radius of the card.\n")                                                          \
  X(dialog_pad, 20.0f, " Padding of the card (`dialog::show`).\n")                                           \
  X(dialog_width, 420.0f, " Width of the card (`dialog::show`).\n")                                          \
  X(dialog_row_r, 17.0f,                                                                                     \
    " Radius of a row inside the card: a fact, or a run of prose that needs its own ground.\n")              \
  X(dialog_row_pad_x, 14.0f, " Horizontal padding of such a row (`dialog::show`).\n")                        \
  X(dialog_row_pad_y, 11.0f, " Vertical padding of such a row (`dialog::row_h`).\n")                         \
  X(dialog_button_h, 34.0f, " Height of a dialog button (`dialog::button_inset`, `dialog::show`).\n")        \
  X(dialog_button_r, 17.0f, " Radius of a dialog button (`dialog::show`).\n")                                \
  X(dialog_button_pad_x, 16.0f, " Horizontal padding of a dialog button (`dialog::show`).\n")                \
  X(dialog_gap, 10.0f, " Between the dialog's items (`dialog::show`).\n")                                    \
  X(left_card_r, 20.0f,                                                                                      \
    " Radius of a left-column card, stated rather than derived: these cards hold no rows, so the\n "         \
    "row-plus-padding relation of the right panel's cards has nothing to resolve against.\n")                \
  X(left_info_top, 12.0f,                                                                                    \
    " Top padding of the info card, wider than the rest because the file's name sits there; the card\n has " \
    "no side padding because each of its blocks states its own.\n")                                          \
  X(left_info_bottom, 8.0f, " Bottom padding of the info card (`left::info_card`).\n")                       \
  X(left_info_gap, 8.0f, " Between the info card's blocks.\n")                                               \
  X(left_title_pad, 12.0f, " Inset of the name row, and of every other block.\n")                            \
  X(left_block_pad, 12.0f, " Padding of an info block (`left::info_body`).\n")                               \
  X(left_scope_h, 192.0f, " Height of the scopes card; the plot fills all of it.\n")                         \
  X(left_scope_head_top, 10.0f, " Scopes header: the air above it.\n")                                       \
  X(left_scope_head_h, 28.0f, " Scopes header: its height (`left::scopes_card`).\n")                         \
  X(left_scope_pad, 16.0f, " Scopes header: the inset its title sits at (`left::scopes_card`).\n")           \
  X(left_scope_foot, 16.0f, " How far the readouts sit above the scopes card's foot.\n")                     \
  X(left_scrim_top, 48.0f, " Depth of the scrim that keeps the header legible over the plot.\n")             \
  X(left_scrim_bottom, 52.0f,                                                                                \
    " Depth of the scrim under the readouts; deeper than the top one because a photographic\n histogram's "  \
    "tallest feature is its shadow peak (`left::scopes_card`).\n")                                           \
  X(left_head_h, 44.0f, " Height of a section head, which is also the fold control.\n")                      \
  X(left_grip_h, 20.0f, " Height of the grip's row: the hit area.\n")                                        \
  X(left_grip_w, 44.0f,                                                                                      \
    " Width of the pill drawn in the middle of the grip's row: the mark (`left::grip`).\n")                  \
  X(left_grip_thick, 3.0f, " Thickness of that pill (`left::grip`).\n")                                      \
  X(left_min_sheet, 200.0f,                                                                                  \
    " The least height the contact sheet is ever left with, whatever the drag says: its head is 44,\n its "  \
    "filter row about 32 and one row of two cells about 110.\n")                                             \
  X(left_second_line, 38.0f, " Where the title block's second line sits (`left::info_body`).\n")             \
  X(left_title_air, 6.0f, " Air under the second line, so the badges above it are not touched by it.\n")     \
  X(left_name_mid, 12.0f, " Where the file's own name sits in the title block.\n")                           \
  X(left_badge_h, 24.0f, " Height of a badge saying what the file is.\n")                                    \
  X(left_badge_pad, 16.0f, "")                                                                               \
  X(left_badge_gap, 6.0f, "")                                                                                \
  X(left_badge_r, 8.0f, "")                                                                                  \
  X(left_badge_clear, 10.0f, "")                                                                             \
  X(left_exposure_h, 40.0f, " Height of the exposure block: three readings, each under its own caption.\n")  \
  X(left_reading_icon, 16.0f, " A reading's own icon.\n")                                                    \
  X(left_reading_gap, 6.0f, "")                                                                              \
  X(left_reading_mid, 11.0f, " Where the number sits in the exposure block.\n")                              \
  X(left_reading_caption_mid, 32.0f, "")                                                                     \
  X(left_pair_h, 40.0f, " Height of the body-and-lens block.\n")                                             \
  X(left_pair_icon, 24.0f, "")                                                                               \
  X(left_pair_dy, 8.0f, "")                                                                                  \
  X(left_lead, 32.0f, " An icon and the air between it and the text beside it.\n")                           \
  X(left_between, 12.0f, " The least air between the two blocks.\n")                                         \
  X(menu_width, 236.0f, " Width of a menu card.\n")                                                          \
  X(menu_radius, 18.0f, " Radius of a menu card (`menu::card`).\n")                                          \
  X(menu_pad_y, 6.0f, " Vertical padding of a menu card (`menu::card`, `menu::height`).\n")                  \
  X(menu_pad_x, 6.0f, " Horizontal padding of a menu card (`menu::card`).\n")                                \
  X(menu_top, 32.5f, " How far under the header a module's menu hangs.\n")                                   \
  X(menu_row, 34.0f, " Height of a menu row.\n")                                                             \
  X(menu_row_r, 6.0f, " Radius of a menu row (`menu::row`).\n")                                              \
  X(menu_row_pad, 14.0f, " Padding inside a menu row (`menu::row`, `menu::caption`).\n")                     \
  X(menu_row_gap, 9.0f, " Between a row's glyph and its label.\n")                                           \
  X(menu_gap, 2.0f, " Between two rows.\n")                                                                  \
  X(menu_glyph, 14.0f, " A row's glyph (`menu::row`).\n")                                                    \
  X(menu_caret, 12.0f, " The caret a row with a submenu carries at its right edge.\n")                       \
  X(menu_rule_margin, 5.0f, " Air either side of a menu separator.\n")                                       \
  X(menu_rule_inset, 14.0f, " How far a separator's ends are inset (`menu::rule`).\n")                       \
  X(menu_cap_top, 4.0f, " Top padding of the caption above a menu's rows.\n")                                \
  X(menu_cap_bottom, 6.0f, " Bottom padding of that caption (`menu::height`, `menu::caption`).\n")           \
  X(menu_sub_overlap, 6.0f,                                                                                  \
    " How far a submenu overlaps the row that opened it, so the pointer can cross.\n")                       \
  X(menu_cap_tracking, 0.1f,                                                                                 \
    " Letter spacing of the caption, as a fraction of its own font size (not a length).\n")                  \
  X(favs_sub_h, 22.0f, " Height of a module's sub-header strip inside a named group.\n")                     \
  X(favs_sub_icon, 13.0f, " The module icon leading a sub-header.\n")                                        \
  X(favs_round, 14.0f, " A sub-header's round affordances: its reset and its jump.\n")                       \
  X(favs_round_glyph, 13.0f, " The glyph inside one of them.\n")                                             \
  X(favs_gap, 7.0f, " Between two items in a group header or a sub-header.\n")                               \
  X(favs_head_pad, 8.0f, " Air at either end of a group header.\n")                                          \
  X(favs_sub_inset, 12.0f,                                                                                   \
    " How far a sub-header stands in from the rows under it, so the rows lead the card.\n")                  \
  X(favs_grip, 15.0f, " The grab handle that reorders a group.\n")                                           \
  X(favs_head_round, 16.0f,                                                                                  \
    " The pencil that renames a group, and the jump a one-module group carries beside it.\n")                \
  X(favs_button_h, 26.0f, " Height of the new-group pill on the page, under the last card.\n")               \
  X(favs_button_pad, 13.0f, " Air either side of that pill's word.\n")                                       \
  X(favs_button_glyph, 12.0f, " The plus in that pill, and the gap to the word.\n")                          \
  X(favs_empty_pad_y, 26.0f, " The empty state, a well inside the card: its vertical padding.\n")            \
  X(favs_empty_pad_x, 21.0f, " The empty state's horizontal padding (`panel::favs_empty`).\n")               \
  X(favs_empty_r, 18.0f, " The empty state's radius, concentric with the card it sits in.\n")                \
  X(favs_empty_glyph, 24.0f, " The heart over the empty state.\n")                                           \
  X(favs_empty_gap, 9.0f, " Between the heart, the title and the sentence under them.\n")                    \
  X(favs_empty_text_w, 230.0f, " How wide the empty state's sentence may run.\n")                            \
  X(basic_cap_icon, 14.0f, " The tab icon leading a section caption.\n")                                     \
  X(basic_cap_tracking, 0.04f,                                                                               \
    " Letter spacing of that caption, as a fraction of its own font size (not a length).\n")                 \
  X(basic_cap_gap, 8.0f,                                                                                     \
    " Between that icon and the tab's name, and how far the pair stands in from the card.\n")                \
  X(basic_cap_below, 8.0f, " Between a section's caption and its own card.\n")                               \
  X(basic_section_gap, 14.0f,                                                                                \
    " Between one section and the next; wider than a card gap, because the caption belongs to the card\n "   \
    "under it and not to the one above.\n")                                                                  \
  X(basic_foot_pad, 7.0f, " Air at either end of the foot card's row.\n")                                    \
  X(basic_foot_gap, 6.0f, " Between the two pills, and between the second pill and the eyedropper.\n")       \
  X(basic_foot_h, 34.0f,                                                                                     \
    " Height of the foot card's pills; the round eyedropper is a circle of the same size.\n")                \
  X(basic_foot_glyph, 15.0f, " The eyedropper's glyph inside that circle.\n")                                \
  X(enlarger_yellow, 95.0f,                                                                                  \
    " Hue angle in degrees of the yellow filter, stated once: the filter head's set and the preflash\n set " \
    "both read it, which keeps a preflash yellow the same yellow as the one above it.\n")                    \
  X(enlarger_magenta, 330.0f, " Hue angle in degrees of the magenta filter (`enlarger::controls`).\n")       \
  X(enlarger_cyan, 200.0f, " Hue angle in degrees of the cyan filter (`enlarger::controls`).\n")             \
  X(scanner_label_off, 13.0f, " How far a curve label steps off the line it names.\n")                       \
  X(panel_banner_h, 31.0f, " Height of the curation banner.\n")                                              \
  X(presets_grid_gap, 8.0f,                                                                                  \
    " Gap of the preset thumbnail grid (`presets_panel::height`, `presets_panel::tile_size`,\n "             \
    "`presets_panel::grid`).\n")                                                                             \
  X(presets_caption_h, 26.0f,                                                                                \
    " Height of the caption under a tile: the colour dot, the name, and the dash if the preset is\n "        \
    "partial.\n")                                                                                            \
  X(presets_tick, 22.0f, " The tick on the applied tile.\n")                                                 \
  X(presets_tick_inset, 8.0f, " How far inside the tile's corner the tick sits (`presets_panel::tile`).\n")  \
  X(presets_head_h, 32.0f, " Height of the head: title, count and the two round buttons.\n")                 \
  X(presets_head_pad_r, 1.0f, " Right padding of the head (`presets_panel::head`).\n")                       \
  X(presets_head_btn, 28.0f, " A round button in the head.\n")                                               \
  X(presets_head_glyph, 16.0f,                                                                               \
    " The glyph inside such a button (`presets_panel::round_button`, `presets_panel::query`,\n "             \
    "`presets_panel::foot`).\n")                                                                             \
  X(presets_query_h, 36.0f,                                                                                  \
    " Height of the search row, shown under the head while the search button is on.\n")                      \
  X(presets_query_pad, 14.0f, " Padding of the search row (`presets_panel::query`).\n")                      \
  X(presets_query_gap, 8.0f, " Between the search row's icon, text and caret.\n")                            \
  X(presets_row_h, 42.0f, " Height of a preset row, which is a pill.\n")                                     \
  X(presets_row_gap, 4.0f,                                                                                   \
    " Between two preset rows; tighter than the card's own 8, because these are one list.\n")                \
  X(presets_row_item_gap, 11.0f, " Between a row's swatch and its text.\n")                                  \
  X(presets_mark, 15.0f,                                                                                     \
    " The dash badge beside a partial preset's name, and the glyph in it. It marks how the preset\n "        \
    "applies (layered over the frame, so the result depends on the frame), not what it holds.\n")            \
  X(presets_name_badge_gap, 6.0f, " Between the name and the badge.\n")                                      \
  X(presets_name_base, 8.0f,                                                                                 \
    " How far a row's name line sits above the row's middle (the two lines are stacked with a 1-point\n "    \
    "gap).\n")                                                                                               \
  X(presets_detail_base, 3.0f,                                                                               \
    " How far a row's detail line sits below the row's middle (`presets_panel::row`).\n")                    \
  X(presets_action_h, 26.0f, " Height of the action pill at a row's right end.\n")                           \
  X(presets_action_pad, 11.0f, " Padding of that action pill (`presets_panel::row`).\n")                     \
  X(presets_trouble_h, 22.0f, " Height of the line that says what went wrong, when something did.\n")        \
  X(presets_foot_pad, 6.0f, " Padding of the foot, a well holding two buttons.\n")                           \
  X(presets_foot_btn_h, 26.0f,                                                                               \
    " Height of the foot's buttons (`presets_panel::height`, `presets_panel::show`,\n "                      \
    "`presets_panel::foot`).\n")                                                                             \
  X(presets_foot_btn_pad, 14.0f,                                                                             \
    " Padding of a foot button (`presets_panel::foot`, `presets_panel::pill_button`).\n")                    \
  X(presets_foot_gap, 6.0f, " Between the two foot buttons (`presets_panel::foot`).\n")                      \
  X(presets_width, 262.0f,                                                                                   \
    " Preset menu card: width. The card is 22 in radius, padded 7 by 6, with a gap of 1 between items\n "    \
    "and the floating shadow.\n")                                                                            \
  X(presets_radius, 22.0f,                                                                                   \
    " Preset menu card: radius (`presets_panel::row_r_foot`, `presets_panel::show`).\n")                     \
  X(presets_pad_y, 7.0f,                                                                                     \
    " Preset menu card: vertical padding (`presets_panel::row_r_foot`, `presets_panel::height`,\n "          \
    "`presets_panel::show`).\n")                                                                             \
  X(presets_pad_x, 6.0f, " Preset menu card: horizontal padding (`presets_panel::show`).\n")                 \
  X(presets_gap, 1.0f, " Preset menu card: between two items.\n")                                            \
  X(presets_row, 34.0f, " Preset menu: row height.\n")                                                       \
  X(presets_row_r, 8.0f, " Preset menu: row radius (`presets_panel::show`).\n")                              \
  X(presets_row_pad, 12.0f,                                                                                  \
    " Preset menu: row padding (`presets_panel::menu_head`, `presets_panel::menu_row`).\n")                  \
  X(presets_menu_row_gap, 10.0f,                                                                             \
    " Preset menu: between a row's glyph and its label (`presets_panel::menu_head`,\n "                      \
    "`presets_panel::menu_row`).\n")                                                                         \
  X(presets_glyph, 15.0f, " Preset menu: a row's glyph (`presets_panel::menu_row`).\n")                      \
  X(presets_head_top, 4.0f,                                                                                  \
    " Preset menu header: top padding; the header is padded 4 above, 12 at the sides and 10 below,\n with "  \
    "a gap of 10 and a 22-point disc.\n")                                                                    \
  X(presets_head_bottom, 10.0f, " Preset menu header: bottom padding (`presets_panel::head_h`).\n")          \
  X(presets_head_disc, 22.0f,                                                                                \
    " Preset menu header: its disc (`presets_panel::head_h`, `presets_panel::menu_head`).\n")                \
  X(presets_rule_margin, 5.0f, " Preset menu: air above and below a rule.\n")                                \
  X(presets_rule_inset, 12.0f, " Preset menu: inset of a rule's ends (`presets_panel::show`).\n")            \
  X(presets_title_h, 22.0f,                                                                                  \
    " Preset editor: height of the title line of the title block (the new preset's title over the line\n "   \
    "naming the file it comes from).\n")                                                                     \
  X(presets_from_h, 18.0f,                                                                                   \
    " Preset editor: height of the line naming the file (`presets_panel::height`,\n "                        \
    "`presets_panel::show`).\n")                                                                             \
  X(presets_field_h, 38.0f, " Preset editor: height of the name field.\n")                                   \
  X(presets_colour_h, 38.0f, " Preset editor: height of the colour row.\n")                                  \
  X(presets_editor_dot, 26.0f,                                                                               \
    " Preset editor: a swatch in the colour row (`presets_panel::dot_inset`, `presets_panel::show`).\n")     \
  X(presets_editor_dot_gap, 8.0f, " Preset editor: between two swatches (`presets_panel::show`).\n")         \
  X(presets_mode_h, 38.0f,                                                                                   \
    " Preset editor: height of the row that says how the preset applies. The line under it is\n measured, "  \
    "not stated: it is one of two sentences of different lengths, and a fixed height would\n clip one of "   \
    "them.\n")                                                                                               \
  X(presets_note_pad, 5.0f, " Preset editor: air above and below that line.\n")                              \
  X(presets_well_pad, 8.0f, " Preset editor: padding of the includes well.\n")                               \
  X(presets_editor_caption_h, 24.0f,                                                                         \
    " Preset editor: height of the includes well's caption row (`presets_panel::height`,\n "                 \
    "`presets_panel::show`).\n")                                                                             \
  X(presets_chip_h, 26.0f,                                                                                   \
    " Preset editor: height of a module chip in the well (`presets_panel::height`,\n "                       \
    "`presets_panel::show`, `presets_panel::chip`).\n")                                                      \
  X(presets_chip_gap, 6.0f,                                                                                  \
    " Preset editor: between two chips (`presets_panel::rows_of_chips`, `presets_panel::height`,\n "         \
    "`presets_panel::show`).\n")                                                                             \
  X(presets_chip_pad, 11.0f,                                                                                 \
    " Preset editor: padding of a chip (`presets_panel::chip_width`, `presets_panel::chip`).\n")             \
  X(presets_chip_glyph, 12.0f, " Preset editor: the add-or-remove glyph at a chip's right end.\n")           \
  X(presets_chip_glyph_gap, 4.0f, " Preset editor: between a chip's label and that glyph.\n")                \
  X(presets_group_w, 168.0f,                                                                                 \
    " Preset editor: width of the two-word picker's group, wide enough for its longer word at the\n cell's " \
    "own size.\n")                                                                                           \
  X(presets_btn_h, 32.0f, " Preset editor: height of the foot's buttons.\n")                                 \
  X(presets_top_pad, 18.0f,                                                                                  \
    " Preset editor: air above the title. More than the card's own padding, which is sized for a row\n "     \
    "concentric with the card's corner: a line of text has no radius and must clear the corner's arc\n "     \
    "instead (at 10 it sat inside it).\n")                                                                   \
  X(presets_caption_dot, 8.0f, " The colour dot of a tile caption (`presets_panel::caption`).\n")            \
  X(presets_caption_dot_gap, 7.0f, " Between that dot and the name (`presets_panel::caption`).\n")           \
  X(rows_figure_inset, 5.0f,                                                                                 \
    " How far a drawing stays inside its pane so no part of it falls outside the rounded corner: a\n point " \
    "on the diagonal clears a radius r at r x (1 - 1/sqrt 2), which is 4.1 at the outer radius;\n this is "  \
    "that, rounded up.\n")                                                                                   \
  X(rows_below, 3.0f, " Air below a note (`rows::note`).\n")                                                 \
  X(rows_caption_above, 6.0f,                                                                                \
    " A caption's own padding, above it and nowhere else: a caption stands the column's gap plus this\n "    \
    "from the row above and the column's gap alone from the rows it names. It is paid only when\n "          \
    "something has already drawn above in the body.\n")                                                      \
  X(rows_pill_h, 24.0f,                                                                                      \
    " Height of the Advanced pill's box; smaller than a row, because it is a control over the rows\n "       \
    "rather than one of them.\n")                                                                            \
  X(rows_pill_below, 0.0f,                                                                                   \
    " Air below the Advanced pill (`rows::advanced_pill_h`, `rows::advanced_pill`).\n")                      \
  X(rows_pad_x, 26.0f, " Horizontal padding of the Advanced pill (`rows::pill_at`).\n")                      \
  X(rows_gap, 6.0f,                                                                                          \
    " Gap between the Advanced pill's word and its caret, and between the commit row's items\n "             \
    "(`rows::pill_at`, `rows::commit`).\n")                                                                  \
  X(rows_caret, 12.0f, " The Advanced pill's caret (`rows::pill_at`).\n")                                    \
  X(rows_h, 40.0f,                                                                                           \
    " Height of the commit row, and so each of its round buttons' diameter; taller than a plain pill\n "     \
    "row, because it is the one row in a card that finishes something.\n")                                   \
  X(rows_commit_gap, 6.0f, " Gap in the commit row (`rows::commit`).\n")                                     \
  X(bar_height, 36.0f, " Height of the bar.\n")                                                              \
  X(bar_radius, 17.0f, " Radius of the bar (`titlebar::band`, `titlebar::window_frame`).\n")                 \
  X(bar_pad_l, 14.0f,                                                                                        \
    " Left padding, wider than the right because the system's window buttons need air before the first\n "   \
    "glyph.\n")                                                                                              \
  X(bar_pad_r, 4.0f, " Right padding (`titlebar::draw`).\n")                                                 \
  X(bar_gap, 8.0f, " Between the bar's own items.\n")                                                        \
  X(bar_button, 28.0f, " A round button in the bar.\n")                                                      \
  X(bar_glyph, 16.0f, " The glyph inside such a button (`titlebar::draw`, `titlebar::panel_button`).\n")     \
  X(bar_pill_h, 28.0f, " Height of a pill in the bar: the zoom readout, and a pinned value.\n")              \
  X(bar_pill_r, 14.0f, " Radius of such a pill (`titlebar::draw`).\n")                                       \
  X(bar_light, 12.0f,                                                                                        \
    " Size of one of the system's window buttons. The system draws them above the content; the bar\n "       \
    "places them and leaves them room, and a wrong number draws a button under a button.\n")                 \
  X(bar_light_pitch, 24.0f,                                                                                  \
    " Distance between two window buttons' centres (`titlebar::after_the_buttons`,\n "                       \
    "`titlebar::lights_rect`).\n")                                                                           \
  X(bar_divider_h, 24.0f, " Height of the rule that separates one run of items from the next.\n")            \
  X(bar_reach, 3.0f, " How far past the drawn circle a press still reaches a button.\n")                     \
  X(bar_rule_w, 56.0f, " Width of the progress rule beside the file name.\n")                                \
  X(modhead_round, 16.0f, " A round title-bar button: an icon button, and the reset.\n")                     \
  X(modhead_round_glyph, 16.0f, " The glyph inside one.\n")                                                  \
  X(modhead_caret_w, 24.0f, " Width of a caret's own box.\n")                                                \
  X(modhead_caret_h, 26.0f, " Height of a caret's box (`module_header::draw_head_item`).\n")                 \
  X(modhead_caret_r, 8.0f, " Radius of a caret's box (`module_header::draw_head_item`).\n")                  \
  X(modhead_caret_gap, 2.0f,                                                                                 \
    " Gap of the caret pair (`module_header::head_item_width`, `module_header::draw_head_item`).\n")         \
  X(modhead_readout_max, 96.0f,                                                                              \
    " How wide a readout may run before it truncates; a file name gets this and no more rather than\n "      \
    "surrendering the folder button beside it.\n")                                                           \
  X(modhead_readout_min, 64.0f,                                                                              \
    " How narrow a readout may be shrunk before the bar drops it instead: about eight characters at\n the "  \
    "readout's own size, enough to tell two stock names that share a last word apart.\n")                    \
  X(modhead_band_r, 24.0f, " Radius to which the band behind a busy title bar's items is clipped.\n")        \
  X(modhead_head_gap, 9.0f, " Between the title bar's own children.\n")                                      \
  X(pill_height, 30.0f, " Height of a pill in a title bar.\n")                                               \
  X(pill_pad_x, 16.0f, " Horizontal padding of a pill (`pill::width`).\n")                                   \
  X(pill_icon_gap, 6.0f, " Between a pill button's icon and its label.\n")                                   \
  X(pill_icon, 16.0f, " A pill's icon (`pill::width`, `pill::show`).\n")                                     \
  X(pill_job_pad, 11.0f,                                                                                     \
    " Padding of the job section the export pill grows while a batch runs: a second section beside the\n "   \
    "label rather than a fill over the whole button, so the button that starts an export keeps its\n "       \
    "label.\n")                                                                                              \
  X(pill_job_gap, 7.0f, " Gap in the job section (`pill::job_w`, `pill::show`).\n")                          \
  X(pill_job_icon, 16.0f, " The job section's icon (`pill::job_w`, `pill::show`).\n")                        \
  X(pin_height, 30.0f, " Height of a pinned-value chip.\n")                                                  \
  X(pin_radius, 15.0f, " Radius of the chip (`pin::show_at`).\n")                                            \
  X(pin_pad_x, 12.0f, " Horizontal padding of the chip (`pin::width`, `pin::show_at`).\n")                   \
  X(pin_gap, 7.0f, " Between the label and the value inside the chip.\n")                                    \
  X(pin_travel, 220.0f,                                                                                      \
    " Pointer travel, in points, that spans the control's whole range from minimum to maximum when the\n "   \
    "chip is dragged: a chip has no track, so a drag is a rate and this is its denominator.\n")              \
  X(seg_cell_pad_x, 8.0f,                                                                                    \
    " Air either side of a cell's label; a cell has no outline until chosen, so it needs room for the\n "    \
    "row not to read as one line of words.\n")                                                               \
  X(seg_badge_gap, 4.0f, " Between a badge and the label it qualifies.\n")                                   \
  X(slider_over_handle_len, 12.0f,                                                                           \
    " Length a mark drawn over the handle shortens to, keeping its position, so it reads as a notch in\n "   \
    "the knob rather than a bar behind it.\n")                                                               \
  X(slider_over_handle_reach, 15.0f,                                                                         \
    " How close to the handle a mark has to be to take that treatment, in points either side.\n")            \
  X(slider_text_clearance, 8.0f, " Air between the label or the value and a mark.\n")                        \
  X(slider_heart, 16.0f, " The curation heart.\n")                                                           \
  X(slider_chip_h, 22.0f, " Height of the drag-mode chip.\n")                                                \
  X(slider_chip_pad_x, 9.0f, " Horizontal padding of the drag-mode chip (`slider::chip_width`).\n")          \
  X(slider_cell_px, 1.5f,                                                                                    \
    " Size of the cell the noise of a grain-textured track is sampled on, in physical (device) pixels\n "    \
    "rather than points: grain is a texture, and a cell of two points would draw four-pixel blocks on\n a "  \
    "high-density display, which reads as static rather than as the film's own texture.\n")                  \
  X(toggle_named_gap, 6.0f,                                                                                  \
    " The gap between a named switch's word and its knob, and the padding either side of the pair.\n")       \
  X(toggle_named_pad_l, 10.0f, " Left padding of a named switch (`toggle::measure`, `toggle::paint`).\n")    \
  X(toggle_named_pad_r, 5.0f, " Right padding of a named switch (`toggle::measure`, `toggle::paint`).\n")    \
  X(track_strip_w, 2.0f,                                                                                     \
    " Width of one strip of a colour ramp. A ramp is a mesh of flat vertical strips sampled in the\n "       \
    "ramp's own colour space (OkLCh), because the GUI toolkit shades a quad by interpolating its\n corners " \
    "in sRGB; strips this narrow also keep the silhouette smooth enough to carry the row's\n rounded "       \
    "corners.\n")

// The font tokens in record order: X(name, design value, description).
#define TINTAVER_FONT_TOKENS(X)                                                                             \
  X(label, 13.0f, " A row label.\n")                                                                        \
  X(value, 14.0f, " A row value.\n")                                                                        \
  X(title, 13.0f, " A module title.\n")                                                                     \
  X(readout, 12.0f, " A readout in a title bar.\n")                                                         \
  X(caption, 12.0f, " A caption naming a subsection inside a card.\n")                                      \
  X(note, 12.0f, " Product copy inside a card.\n")                                                          \
  X(cell, 12.0f, " A cell in a picker group.\n")                                                            \
  X(head_cell, 12.0f, " A cell in a title bar's picker group.\n")                                           \
  X(chip, 12.0f, " A chip, and a pill's word.\n")                                                           \
  X(on_colour, 12.0f,                                                                                       \
    " Both the label and the value drop to this on a colour-carrying track, where the ink follows the\n "   \
    "track and has less room to be read in.\n")                                                             \
  X(tab_label, 11.0f, " A tab's name, under its icon.\n")                                                   \
  X(left_name, 18.0f, " The file's own name, in the left column's info card.\n")                            \
  X(left_reading, 16.0f, " A reading in that card: the aperture, the shutter, the ISO.\n")                  \
  X(left_pair, 14.0f, " A camera body's or a lens's name in that card.\n")                                  \
  X(sheet_star_glyph, 14.0f, " The star glyphs of the rating range (`contact_sheet::star_range`).\n")       \
  X(sheet_stars_glyph, 11.0f,                                                                               \
    " The stars drawn on a rated picture (`contact_sheet::stars_on_picture`, `contact_sheet::glyph`).\n")   \
  X(sheet_title, 13.0f, " The contact sheet head's title, and a folder row's name.\n")                      \
  X(sheet_count, 12.0f, " The count beside a title.\n")                                                     \
  X(sheet_chip, 12.0f, " A filter chip.\n")                                                                 \
  X(sheet_button, 13.0f,                                                                                    \
    " The action bar's buttons (`contact_sheet::action_bar`, `contact_sheet::bar_button`).\n")              \
  X(sheet_group, 12.0f, " A day group's title.\n")                                                          \
  X(sheet_group_count, 11.5f, " The count beside a day group's title (`contact_sheet::group_title`).\n")    \
  X(sheet_detail, 11.5f, " A folder row's second line.\n")                                                  \
  X(sheet_crumb, 12.0f, " A crumb (`contact_sheet::crumbs`).\n")                                            \
  X(sheet_caption, 11.0f, " A cell's caption: the smallest type the design uses anywhere.\n")               \
  X(sheet_label, 13.5f, " A label in the sheet's right-click menu (`contact_sheet::row`).\n")               \
  X(sheet_hint, 12.0f, " A hint in the sheet's right-click menu (`contact_sheet::row`).\n")                 \
  X(menu_label, 13.5f, " What a menu row reads at, in both kinds of menu.\n")                               \
  X(menu_caption, 11.0f, " The caption naming what a menu acts on, tracked by `menu_cap_tracking`.\n")      \
  X(basic_caption, 11.0f,                                                                                   \
    " A Basic-tab section's caption: the tab's own name, tracked by `basic_cap_tracking`, over its\n "      \
    "card.\n")                                                                                              \
  X(favs_name, 14.0f, " A favourites group's own name.\n")                                                  \
  X(favs_credit, 12.0f,                                                                                     \
    " The credit to the right of a group's name: how many controls it holds, or the module and its\n "      \
    "count.\n")                                                                                             \
  X(favs_sub, 12.0f, " A module's name in a sub-header strip.\n")                                           \
  X(favs_button, 12.5f, " The new-group button's word.\n")                                                  \
  X(favs_empty_title, 14.0f, " The empty state's own line.\n")                                              \
  X(favs_empty_body, 12.0f, " The sentence under the empty state's line.\n")                                \
  X(dialog_title, 15.0f, " A dialog's title (`dialog::show`, `dialog::title_h`).\n")                        \
  X(presets_mark_glyph, 8.0f, " The glyph in a partial preset's badge (`presets_panel::badge`).\n")         \
  X(presets_title, 13.0f, " The presets panel's title, and a preset's name.\n")                             \
  X(presets_count, 12.0f, " The count beside the title, and the search query's own count.\n")               \
  X(presets_query, 13.0f, " What the search row is typed at.\n")                                            \
  X(presets_detail, 12.0f, " What a preset row holds, under its name.\n")                                   \
  X(presets_label, 13.0f, " A preset-menu row's label (`presets_panel::menu_row`).\n")                      \
  X(presets_hint, 12.0f, " A preset-menu row's hint (`presets_panel::menu_row`).\n")                        \
  X(presets_head_label, 13.0f,                                                                              \
    " The preset menu header's label (`presets_panel::head_h`, `presets_panel::menu_head`).\n")             \
  X(line_height, 1.25f,                                                                                     \
    " The line height a wrapped note is laid out at, as a multiple of the font size: the one font\n token " \
    "that is a factor, not a size.\n")
