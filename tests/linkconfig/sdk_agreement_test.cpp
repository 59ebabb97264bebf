// What Linkconfig saves is what the SDK reads when a program starts.
#include "config/rvx_config.h"
#include "linkconfig_process.h"

#include <gtest/gtest.h>

using Strings = std::vector<std::string>;

// Joins the two sides through the file alone: the program writes it from a posted form, and the
// SDK's parser gets nothing but its text.
TEST(SdkAgreement, TheSavedFileReadsBackThroughTheSdk) {
    TemporaryDirectory home;
    LinkconfigProcess linkconfig(home.path());
    // The values are chosen to differ from each other, with spaces after commas, a space inside a
    // name and a port on one address, so that a lost or misplaced field shows up below.
    const std::string form =
        "<RVX_ACCESS>\n\t<IPS>10.0.0.5, 10.0.0.6:5960</IPS>\n\t<DISCOVERY>10.0.0.1:5959</DISCOVERY>\n"
        "\t<MACHINENAME>Studio B</MACHINENAME>\n\t<SENDGROUPS>news,sport</SENDGROUPS>\n"
        "\t<RECVGROUPS>public,control room</RECVGROUPS>\n\t<MCASTSENDENABLE>1</MCASTSENDENABLE>\n"
        "\t<MCASTPREFIX>239.1.0.0</MCASTPREFIX>\n\t<MCASTMASK>255.255.0.0</MCASTMASK>\n\t<MCASTTTL>1</MCASTTTL>\n"
        "\t<MCASTRECVENABLE>0</MCASTRECVENABLE>\n\t<MCASTRECVSUBNETS></MCASTRECVSUBNETS>\n"
        "\t<UNICASTSENDENABLE>1</UNICASTSENDENABLE>\n\t<UNICASTRECVENABLE>0</UNICASTRECVENABLE>\n"
        "\t<TCPSENDENABLE>0</TCPSENDENABLE>\n\t<TCPRECVENABLE>1</TCPRECVENABLE>\n"
        "\t<RUDPSENDENABLE>0</RUDPSENDENABLE>\n\t<RUDPRECVENABLE>0</RUDPRECVENABLE>\n"
        "\t<ALLOWEDNICS>eth0, eth1</ALLOWEDNICS>\n\t<CODECMODE>raw</CODECMODE>\n\t<CODECQUALITY>80</CODECQUALITY>\n"
        "</RVX_ACCESS>\n";
    // An ASSERT, since without a successful save there would be no file worth parsing.
    ASSERT_EQ(httpPost(linkconfig.port(), "/setsettings.xml", form).status, 200);

    const rvx::Config config = rvx::parseConfig(readWholeFile(home.path() + "/.rvx/rvx-config.v1.json"));
    // The space of "Studio B" is dropped from the machine name, unlike the one in the group
    // "control room".
    EXPECT_EQ(config.machine_name, "StudioB");
    EXPECT_EQ(config.send_groups, (Strings{"news", "sport"}));
    EXPECT_EQ(config.recv_groups, (Strings{"public", "control room"})) << "group texts keep their spaces";
    // The list is split at the comma, the space after it goes, and the port stays part of the
    // address.
    EXPECT_EQ(config.extra_addresses, (Strings{"10.0.0.5", "10.0.0.6:5960"}));
    EXPECT_EQ(config.discovery_server, "10.0.0.1:5959");
    EXPECT_EQ(config.allowed_adaptors, (Strings{"eth0", "eth1"}));
    EXPECT_EQ(config.codec_mode, "raw");
    EXPECT_EQ(config.codec_quality, 80);
    // Send and receive are posted with opposite values for multicast, unicast and TCP, so
    // exchanging the two directions would fail here. For RUDP both are off.
    EXPECT_TRUE(config.multicast_send_enable);
    EXPECT_FALSE(config.multicast_recv_enable);
    EXPECT_TRUE(config.unicast_send_enable);
    EXPECT_FALSE(config.unicast_recv_enable);
    EXPECT_FALSE(config.tcp_send_enable);
    EXPECT_TRUE(config.tcp_recv_enable);
    EXPECT_FALSE(config.rudp_send_enable);
    EXPECT_FALSE(config.rudp_recv_enable);
}
