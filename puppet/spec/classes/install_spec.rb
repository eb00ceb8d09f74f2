# frozen_string_literal: true

require 'spec_helper'

describe 'cvclientcfg::install' do
  ['Debian', 'RedHat'].each do |family|
    context "on the #{family} family" do
      let(:facts) { { os: { 'family' => family } } }

      it 'installs the tool from the repositories, which brings the library' do
        is_expected.to compile.with_all_deps
        is_expected.to contain_package('cvclientcfg').with_ensure('installed').without_source
        is_expected.to have_package_resource_count(1)
        is_expected.to have_file_resource_count(0)
      end

      [
        { ensure: 'latest' },
        { ensure: '1.2.0-1' },
        { packages: ['cvclientcfg', 'libcvclientcfg1'] },
      ].each do |params|
        context "with #{params}" do
          let(:params) { params }

          it { is_expected.to compile.with_all_deps }
          it { Array(params[:packages] || 'cvclientcfg').each { |name| is_expected.to contain_package(name).with_ensure(params[:ensure] || 'installed') } }
        end
      end

      context 'with package files, one on the node and two from the server' do
        let(:params) do
          {
            package_files: {
              'libcvclientcfg1' => '/srv/packages/libcvclientcfg1.pkg',
              'cvclientcfg' => 'puppet:///modules/site/cvclientcfg.pkg',
              'cvclientcfg-doc' => 'puppet:///modules/site/doc/cvclientcfg-doc.pkg',
            },
          }
        end

        it 'installs each from its file, in the order given, those from the server copied first' do
          is_expected.to compile.with_all_deps
          is_expected.to contain_package('libcvclientcfg1').with_source('/srv/packages/libcvclientcfg1.pkg')
          is_expected.to contain_file('/var/cache/cvclientcfg-packages').with_ensure('directory').with_mode('0700')
          is_expected.to contain_file('/var/cache/cvclientcfg-packages/cvclientcfg.pkg')
            .with_source('puppet:///modules/site/cvclientcfg.pkg').with_mode('0600').that_comes_before('Package[cvclientcfg]')
          is_expected.to contain_package('cvclientcfg').with_source('/var/cache/cvclientcfg-packages/cvclientcfg.pkg')
            .that_requires('Package[libcvclientcfg1]')
          is_expected.to contain_package('cvclientcfg-doc').with_source('/var/cache/cvclientcfg-packages/cvclientcfg-doc.pkg')
            .that_requires('Package[cvclientcfg]')
          is_expected.to have_package_resource_count(3)
        end
      end

      context 'with package files on the node only' do
        let(:params) { { package_files: { 'cvclientcfg' => '/srv/cvclientcfg.pkg' } } }

        it { is_expected.to contain_package('cvclientcfg').with_source('/srv/cvclientcfg.pkg') }
        it { is_expected.to have_file_resource_count(0) }
      end
    end
  end

  context 'on another family' do
    let(:facts) { { os: { 'family' => 'windows' } } }

    it { is_expected.to compile.and_raise_error(%r{the windows family is not supported \(Debian or RedHat\)}) }
  end

  {
    ensure: ['absent', 'purged', 'x1', ''],
    packages: [[], [''], 'cvclientcfg'],
    package_files: [{ 'cvclientcfg' => 'relative/file.deb' }, { 'cvclientcfg' => 'https://example.invalid/x.deb' }, { '' => '/x.deb' }],
    staging_folder: ['relative'],
  }.each do |parameter, values|
    values.each do |value|
      context "with #{parameter} #{value.inspect}" do
        let(:facts) { { os: { 'family' => 'Debian' } } }
        let(:params) { { parameter => value } }

        it { is_expected.to compile.and_raise_error(%r{parameter '#{parameter}'}) }
      end
    end
  end
end
